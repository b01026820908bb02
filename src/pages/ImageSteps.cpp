/*
 * Finds the undo steps as a direct child of a widget's top-level window and forwards page notes to
 * them; with a null widget or no steps, nothing is noted.
 */
#include "ImageSteps.h"

#include <QWidget>

TImageSteps* TImageSteps::Of(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    return window ? window->findChild<TImageSteps*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ImageSteps::Note(QWidget* page, int stepText) {
    if (TImageSteps* steps = TImageSteps::Of(page))
        steps->NoteStep(page, stepText);
}

void ImageSteps::NoteChange(QWidget* page, const TChangedControl& control) {
    if (TImageSteps* steps = TImageSteps::Of(page))
        steps->NoteChange(page, control);
}
