#pragma once
// Files the programs read and write, opened in one place.
//
// Reading: a FIFO, a terminal or another device would make a plain open or read wait for ever
// (a FIFO with no writer, a terminal with no input), so the file is opened without waiting and
// refused unless it is a regular file.
//
// Writing: every file the programs write for the user (images, exports, traces, sheets) is a
// regular file of the user alone (0600). A symbolic link, a FIFO, a device or a folder under
// the chosen name is refused, never followed or waited on.
//
// Names: the system keeps a file name as bytes, which need not be UTF-8. A name is carried as
// a QString in which each byte that is not part of valid UTF-8 stands as the character
// U+DC00 + byte (a lone low surrogate, which valid UTF-8 never yields), so that every byte of
// the name comes back when the file is opened. Names that are valid UTF-8 are unchanged.

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>

// The bytes of a file name as the system takes them, and back. FileNameFromBytes and
// FileNameBytes undo each other for every byte string.
QByteArray FileNameBytes(const QString& path);
QString FileNameFromBytes(const QByteArray& bytes);
// A file name as it may be shown: the bytes that are not UTF-8 written as \xNN.
QString ShownFileName(const QString& path);

// True when something (a file, a folder, a link, even a dangling one) stands under path.
bool PathExists(const QString& path);

// Opens path for reading. A path that names a FIFO, a device, a socket or a directory is
// refused without waiting on it. False with the reason in reason (without the file's name:
// the caller puts it in its own message), e.g. "it is a FIFO, not a regular file"; special,
// when given, tells whether the path was there but not a regular file.
bool OpenRegularFile(QFile& file, const QString& path, QString& reason, bool* special = nullptr);

// The same, with a whole message naming the file in error: "Cannot open <path>: <reason>".
bool OpenRegularFileNamed(QFile& file, const QString& path, QString& error, const QString& what = {});

// Writes bytes to path as a regular file readable and writable by the user alone. The bytes go
// to a new file beside it, which replaces path only when complete: a failure never leaves a
// torn file, and an existing file at path is kept. A name that stands for anything but a
// regular file (a link, a FIFO, a folder) is refused. False with the reason in reason (without
// the file's name).
bool WriteOutputFile(const QString& path, const QByteArray& bytes, QString& reason);

// True when WriteOutputFile could write path now (the name is free or a regular file, and a
// file can be made beside it); false with the reason in reason. Lets a command refuse a
// target before it spends time on what it would write there.
bool CanWriteOutputFile(const QString& path, QString& reason);

// Opens path for appending, creating it (for the user alone) when missing; an existing file of
// the user's is closed to others as well. A link, a FIFO or a device under the name is refused
// without being followed or waited on. The open descriptor, or -1 with the reason in reason.
int OpenAppendFile(const QString& path, QString& reason);

// Makes the open file (a QFile or the temporary file of a QSaveFile) readable and writable by
// its owner only: for files that hold access codes (images, exports, traces). False when the
// permissions could not be changed.
bool KeepOwnerOnly(QFileDevice& file);
