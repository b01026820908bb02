#pragma once
// Runs a program the build made (bin/talvo2, bin/talvo2-sim) to its end, as a user would.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run: its exit status, and what it wrote to stdout and stderr. Its stdin is closed at
// once. A run that crashed or did not end in time (it is killed then, and the test fails) has
// status -1.
struct TProgramRun {
    int status = -1;
    QString out, err;    // as UTF-8 text
    QByteArray outBytes; // stdout as written
};
struct TRunOptions {
    QString workDir;           // empty: the test's own
    QProcessEnvironment env{}; // empty: the test's own environment
    int timeoutMs = 60000;
};
TProgramRun RunProgram(const QString& name, const QStringList& args, const TRunOptions& options = {});
inline TProgramRun RunTalvo2(const QStringList& args, const TRunOptions& options = {}) {
    return RunProgram(QStringLiteral("talvo2"), args, options);
}
