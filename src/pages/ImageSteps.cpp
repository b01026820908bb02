#include "ImageSteps.h"

#include <QMetaObject>
#include <QWidget>

void ImageSteps::Note(QWidget* page, int stepText) {
    // The steps belong to the main window (the shell, which this library does not see); they
    // take the note through their invokable NoteStep.
    QWidget* window = page ? page->window() : nullptr;
    QObject* steps = window ? window->findChild<QObject*>("UndoSteps", Qt::FindDirectChildrenOnly) : nullptr;
    if (steps)
        QMetaObject::invokeMethod(steps, "NoteStep", Qt::DirectConnection, Q_ARG(const QWidget*, page),
                                  Q_ARG(int, stepText));
}
