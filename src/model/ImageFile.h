#pragma once
// The .tv2 file of an image: exactly the 4248 bytes of the image, nothing before or after.

#include "ConfigImage.h"

#include <QString>

// Reads the first 4248 bytes of path into image; a longer file is not read further. A file that
// is shorter or cannot be read leaves image as it was and gives false with the reason in error.
// fileSize, when given, gets the file's size: more than an image holds is a sign of a wrong
// file (a PDF, a disk image), which the caller says.
bool ReadImageFile(const QString& path, TConfigImage& image, QString& error, qint64* fileSize = nullptr);

// Writes image to path through a temporary file beside it, so that an existing file is
// replaced only by a complete one; the file is the user's alone. A link, a FIFO or a folder
// under the name is refused. False with the reason in error.
bool WriteImageFile(const QString& path, const TConfigImage& image, QString& error);

// True when path can be written as WriteImageFile writes it (checked by opening the temporary
// file beside it, which is then discarded); false with the reason in error. Lets a command
// refuse a target it cannot write before it spends time on what it would write there.
bool CanWriteImageFile(const QString& path, QString& error);
