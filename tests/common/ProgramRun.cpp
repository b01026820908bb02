/*
 * Starts a program from the build's bin directory with the given arguments, closes its stdin at
 * once, waits up to the time-out and gathers its exit code, stdout and stderr into a TProgramRun.
 */
#include "ProgramRun.h"

#include <QProcess>
#include <gtest/gtest.h>

TProgramRun RunProgram(const QString& name, const QStringList& args, const TRunOptions& options) {
    QProcess p;
    if (!options.workDir.isEmpty())
        p.setWorkingDirectory(options.workDir);
    if (!options.env.isEmpty())
        p.setProcessEnvironment(options.env);
    p.start(QStringLiteral(TALVO_BIN_DIR "/") + name, args);
    p.closeWriteChannel();
    TProgramRun r;
    // A run past the time-out records a test failure and is killed. Only a normal exit sets
    // status, so a killed or crashed run keeps -1.
    if (!p.waitForFinished(options.timeoutMs)) {
        ADD_FAILURE() << name.toStdString() << ' ' << args.join(' ').toStdString() << ": did not end within "
                      << options.timeoutMs << " ms";
        p.kill();
        p.waitForFinished(2000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
    }
    r.outBytes = p.readAllStandardOutput();
    r.out = QString::fromUtf8(r.outBytes);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
