#pragma once
// What the fuzz targets share: a scratch directory of their own for the parsers that read
// files, and a way to say that an oracle failed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

// A directory that lives as long as the fuzzing process.
inline const QString& ScratchDir() {
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

// Writes bytes to a file under the scratch directory (with its parent directories).
inline QString WriteScratch(const QString& relative, const QByteArray& bytes) {
    const QString path = QDir(ScratchDir()).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

// An oracle that failed is a finding like a crash.
[[noreturn]] inline void OracleFailed(const QString& what) {
    std::fprintf(stderr, "oracle failed: %s\n", qPrintable(what));
    std::abort();
}
