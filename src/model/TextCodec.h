#pragma once
// Texts inside the image, the export file and the language files are Windows-1252 bytes.
// They become QString only at the boundary to the user interface.

#include <QByteArray>
#include <QList>
#include <QString>

QString FromAnsi(const QByteArray& bytes);
// Characters that Windows-1252 cannot hold become '?'.
QByteArray ToAnsi(const QString& text);

// The lines of a text file: a line ends at a carriage return, a line feed or the pair of them.
QList<QByteArray> SplitLines(const QByteArray& data);
