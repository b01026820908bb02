#pragma once
// Opening a file that the programs read. A FIFO, a terminal or another device would make a
// plain open or read wait for ever (a FIFO with no writer, a terminal with no input), so the
// file is opened without waiting and refused unless it is a regular file.

#include <QFile>
#include <QFileDevice>
#include <QString>

// Opens path for reading. A path that names a FIFO, a device, a socket or a directory is
// refused without waiting on it. False with the reason in reason (without the file's name:
// the caller puts it in its own message), e.g. "it is a FIFO, not a regular file"; special,
// when given, tells whether the path was there but not a regular file.
bool OpenRegularFile(QFile& file, const QString& path, QString& reason, bool* special = nullptr);

// The same, with a whole message naming the file in error: "Cannot open <path>: <reason>".
bool OpenRegularFileNamed(QFile& file, const QString& path, QString& error, const QString& what = {});

// Makes the open file (a QFile or the temporary file of a QSaveFile) readable and writable by
// its owner only: for files that hold access codes (images, exports, traces). False when the
// permissions could not be changed.
bool KeepOwnerOnly(QFileDevice& file);
