// The single-instance lock lives in the user's private runtime folder or in the program
// folder, never in a shared one, and is never reached through a link.
#include "Startup.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sets XDG_RUNTIME_DIR for the life of the object (unset when value is null).
struct TRuntimeDir {
    // had tells an unset variable from one set to an empty value, which saved alone cannot.
    QByteArray saved;
    bool had;
    // The old value is taken before the variable is changed, so the destructor can put it back.
    explicit TRuntimeDir(const char* value) : saved(qgetenv("XDG_RUNTIME_DIR")), had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        if (value)
            qputenv("XDG_RUNTIME_DIR", value);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    ~TRuntimeDir() {
        if (had)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
};
} // namespace

// Each case sets XDG_RUNTIME_DIR, then checks the folder chosen and that a lock is really acquired
// there. The program folder is the fallback whenever the runtime folder is unset, shared, a link,
// relative or missing.
TEST(SingleInstance, LockStaysInAFolderOfTheUserAlone) {
    QTemporaryDir tmp;
    const QString program = tmp.filePath("Program");
    const QString privateRun = tmp.filePath("run");
    const QString sharedRun = tmp.filePath("shared");
    QDir().mkpath(program);
    QDir().mkpath(privateRun);
    QDir().mkpath(sharedRun);
    ::chmod(QFile::encodeName(privateRun).constData(), 0700);
    ::chmod(QFile::encodeName(sharedRun).constData(), 01777);
    const QString linkToPrivate = tmp.filePath("link");
    // The link points at the accepted private folder, yet the program folder is expected because
    // the path itself is a link.
    QFile::link(privateRun, linkToPrivate);
    struct Case {
        const char* what;
        QString runtime; // null: unset
        QString expected;
    } cases[] = {
        {"unset", QString(), program},
        {"the user's own, closed to others", privateRun, privateRun},
        {"a shared folder", sharedRun, program},
        {"a link to a folder", linkToPrivate, program},
        {"relative", QStringLiteral("run"), program},
        {"missing", tmp.filePath("nothing"), program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // value is declared before env, so the pointer handed to TRuntimeDir stays valid for the
        // whole iteration.
        const QByteArray value = QFile::encodeName(c.runtime);
        // A null QString means the variable is unset; an empty one would set it to nothing.
        TRuntimeDir env(c.runtime.isNull() ? nullptr : value.constData());
        EXPECT_EQ(TSingleInstance::DefaultDirectory(program), c.expected);
        TSingleInstance guard;
        ASSERT_EQ(guard.Acquire(program), TSingleInstance::Result::Acquired) << guard.Error().toStdString();
        EXPECT_EQ(guard.LockFile(), QDir(c.expected).filePath("Talvo2Console.lock"));
    }
}

TEST(SingleInstance, ALinkOrASpecialFileInThePlaceOfTheLockIsNeverFollowed) {
    QTemporaryDir tmp;
    const QString victim = tmp.filePath("victim.txt");
    WriteAll(victim, "keep me");
    const QString dir = tmp.filePath("run");
    QDir().mkpath(dir);
    const QString lock = QDir(dir).filePath("Talvo2Console.lock");
    // The lock path is a symbolic link to victim. Acquire must fail and name the lock path instead
    // of opening through the link, and victim must keep its text.
    ASSERT_TRUE(QFile::link(victim, lock));
    {
        TSingleInstance guard(dir);
        EXPECT_EQ(guard.Acquire(), TSingleInstance::Result::Failed);
        EXPECT_TRUE(guard.Error().contains(lock)) << guard.Error().toStdString();
    }
    EXPECT_EQ(ReadAll(victim), "keep me");

    // A FIFO there: refused at once, not waited on.
    QFile::remove(lock);
    // Opening a FIFO can block until the other end is opened; here Acquire must return Failed
    // without that wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    TSingleInstance guard(dir);
    EXPECT_EQ(guard.Acquire(), TSingleInstance::Result::Failed);
}
