// The files the tool is given: names kept byte for byte, outputs that are regular files of the
// user alone, inputs longer than an image said to be so, and store addresses whose passwords
// never show, whatever is mistyped.
#include "ConfigImage.h"
#include "ProgramDir.h"
#include "RegularFile.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
struct TRun {
    int status = -1; // -1: still running after the time allowed (then killed)
    QByteArray out, err;
};

// Runs the tool with arguments given as bytes, as a shell would pass them.
TRun RunBytes(const QByteArray& cwd, const QList<QByteArray>& args, int seconds = 20) {
    QTemporaryDir io;
    const QByteArray outPath = QFile::encodeName(io.filePath("out")),
                     errPath = QFile::encodeName(io.filePath("err"));
    QList<QByteArray> all{QByteArray(TALVO_BIN_DIR "/talvo2")};
    all += args;
    std::vector<char*> argv;
    for (QByteArray& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The working folder: a tool that mistook an address for a folder would make it here.
    const QByteArray script = "cd \"$1\" && shift && exec \"$@\"";
    std::vector<char*> shell{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                             const_cast<char*>(script.constData()), const_cast<char*>("sh"),
                             const_cast<char*>(cwd.constData())};
    shell.insert(shell.end(), argv.begin(), argv.end());
    pid_t pid = 0;
    TRun r;
    if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, shell.data(), environ) != 0)
        return r;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(io.filePath("out"));
    r.err = ReadAll(io.filePath("err"));
    return r;
}

class CliFilesTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QByteArray Dir() const { return QFile::encodeName(dir.path()); }
    QByteArray At(const QByteArray& name) const { return Dir() + '/' + name; }
    TRun Run(const QList<QByteArray>& args, int seconds = 20) {
        return RunBytes(Dir(), QList<QByteArray>{"--dir", Dir()} + args, seconds);
    }
    void Image(const QByteArray& name) { ASSERT_EQ(Run({"image", "new", At(name)}).status, 0); }
    static mode_t Mode(const QByteArray& path) {
        struct stat st {};
        return ::lstat(path.constData(), &st) == 0 ? st.st_mode : 0;
    }
};
} // namespace

TEST_F(CliFilesTest, NamesKeepTheirBytesBothWays) {
    // Written under the very bytes given, not under replacement characters.
    const TRun made = Run({"image", "new", At("\xff\xfeout.tv2")});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_TRUE(S_ISREG(Mode(At("\xff\xfeout.tv2"))));
    // An existing file whose name is Latin-1 is read, diffed and exported.
    ASSERT_EQ(::rename(At("\xff\xfeout.tv2").constData(), At("in\xe9.tv2").constData()), 0);
    const struct {
        QList<QByteArray> args;
        QByteArray written; // the file the command makes, when it makes one
    } commands[] = {
        {{"image", "show", At("in\xe9.tv2")}, {}},
        {{"image", "diff", At("in\xe9.tv2"), At("in\xe9.tv2")}, {}},
        {{"log", "export", At("in\xe9.tv2"), At("log\xe9.txt")}, At("log\xe9.txt")},
        {{"report", At("in\xe9.tv2"), At("sheet\xe9.pdf")}, At("sheet\xe9.pdf")},
    };
    for (const auto& c : commands) {
        const TRun r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        if (!c.written.isEmpty()) {
            EXPECT_TRUE(S_ISREG(Mode(c.written))) << c.written.toStdString();
        }
    }
    // A name the tool cannot open is shown with its odd bytes written out.
    const TRun missing = Run({"image", "show", At("gone\xe9.tv2")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("gone\\xE9.tv2")) << missing.err.toStdString();
    // Qt's own listing cannot name these files, nor remove them: the test does.
    for (const char* name : {"in\xe9.tv2", "log\xe9.txt", "sheet\xe9.pdf"})
        ::unlink(At(name).constData());
    EXPECT_TRUE(
        QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(CliFilesTest, OutputsAreRegularFilesOfTheUserAlone) {
    Image("a.tv2");
    const QByteArray target = At("target.txt");
    WriteAll(QFile::decodeName(target), "kept");
    ::chmod(target.constData(), 0644);
    ASSERT_EQ(::symlink(target.constData(), At("link").constData()), 0);
    ASSERT_EQ(::mkfifo(At("fifo").constData(), 0600), 0); // nobody reads it
    // Each output of the tool, named by a link and by a FIFO ("@" below): refused at once,
    // saying why, and what the link names is left as it was.
    const QList<QList<QByteArray>> commands = {
        {"--trace", "@", "image", "show", At("a.tv2")},
        {"report", At("a.tv2"), "@"},
        {"log", "export", At("a.tv2"), "@"},
        {"image", "new", "@", "--force"},
    };
    for (const auto& [name, kind] :
         {std::pair{QByteArray("link"), "symbolic link"}, std::pair{QByteArray("fifo"), "FIFO"}}) {
        for (QList<QByteArray> args : commands) {
            args.replace(args.indexOf("@"), At(name));
            const TRun r = Run(args, 10);
            EXPECT_EQ(r.status, 1) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(kind)) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        }
    }
    EXPECT_EQ(ReadAll(QFile::decodeName(target)), "kept");
    EXPECT_EQ(Mode(target) & 0777, 0644u);
    EXPECT_TRUE(S_ISLNK(Mode(At("link"))) && S_ISFIFO(Mode(At("fifo"))));

    // Written where nothing stood, or over a file that was open to others: the user's alone.
    // The sheet may hold the user code, the trace the frames of a customer.
    WriteAll(QFile::decodeName(At("old.pdf")), "old");
    ::chmod(At("old.pdf").constData(), 0644);
    const QList<QList<QByteArray>> writers = {
        {"report", At("a.tv2"), At("sheet.pdf")},
        {"report", At("a.tv2"), At("old.pdf")},
        {"log", "export", At("a.tv2"), At("log.txt")},
        {"--trace", At("trace.txt"), "image", "show", At("a.tv2")},
    };
    const mode_t old = ::umask(022);
    for (const QList<QByteArray>& args : writers) {
        const TRun r = Run(args);
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        const QByteArray out = args[0] == "--trace" ? args[1] : args.last();
        EXPECT_EQ(Mode(out) & 07777, 0600u) << out.toStdString();
    }
    ::umask(old);
    EXPECT_TRUE(ReadAll(QFile::decodeName(At("old.pdf"))).startsWith("%PDF"));
}

TEST_F(CliFilesTest, AFileLongerThanAnImageIsReadAndSaidToHoldMore) {
    Image("a.tv2");
    // A sparse file of 2 GB that starts like an image: read up to the image's end, at once.
    const QByteArray big = At("disk.img");
    ASSERT_TRUE(QFile::copy(QFile::decodeName(At("a.tv2")), QFile::decodeName(big)));
    ASSERT_EQ(::truncate(big.constData(), off_t(2) << 30), 0);
    const QList<QList<QByteArray>> commands = {
        {"image", "show", big},
        {"image", "diff", At("a.tv2"), big},
        {"log", "export", big, At("log.txt")},
        {"report", big, At("sheet.pdf")},
    };
    for (const QList<QByteArray>& args : commands) {
        const TRun r = Run(args);
        // The command did what it says with the image's bytes: exit status 0, and a warning.
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("warning: " + big + " holds 2147483648 bytes, more than the 4248 bytes"))
            << args.join(' ').toStdString() << "\n"
            << r.err.toStdString();
    }
    // In the chosen language; a file of exactly an image's size says nothing.
    const TRun italian = RunBytes(Dir(), {"--dir", Dir(), "--lang", "Italiano", "image", "show", big});
    EXPECT_TRUE(italian.err.contains("contiene 2147483648 byte")) << italian.err.toStdString();
    const TRun exact = Run({"image", "show", At("a.tv2")});
    EXPECT_EQ(exact.status, 0);
    EXPECT_TRUE(exact.err.isEmpty()) << exact.err.toStdString();
    // Output ends with its line, as any other listing.
    const TRun diff = Run({"image", "diff", At("a.tv2"), big});
    EXPECT_TRUE(diff.out == "no differences\n") << diff.out.toStdString();
}

TEST_F(CliFilesTest, APasswordNeverShowsNorNamesAFolder) {
    Image("a.tv2");
    const QByteArray secret = "s3cr3t";
    const QByteArray addresses[] = {
        "postgresql://anna@host/db?password=" + secret, "postgresql:/anna:" + secret + "@host/db",
        "postgresql:anna:" + secret + "@host/db",       "postgres:///anna:" + secret + "@host/db",
        "postgresql//anna:" + secret + "@host/db",      "postgresql://anna:" + secret + "@host/db",
        "postgress://anna:" + secret + "@host/db",
        "anna:" + secret + "@host/db",
    };
    for (const QByteArray& address : addresses) {
        const QList<QList<QByteArray>> commands = {
            {"--db", address, "customer", "list"},
            {"--db", address, "customer", "new-code"},
            {"--db", address, "customer", "save", At("a.tv2")},
            {"--db=" + address, "customer", "list"},
            {"store", "copy", "--from", Dir(), "--to", address},
            {"store", "copy", "--from", address, "--to", At("copy")},
            {"store", "copy", "--from=" + address, "--to", At("copy")},
        };
        for (const QList<QByteArray>& args : commands) {
            const TRun r = Run(args);
            EXPECT_NE(r.status, 0) << args.join(' ').toStdString();
            EXPECT_FALSE(r.err.contains(secret) || r.out.contains(secret)) << r.err.toStdString();
        }
    }
    // Nothing was made under a name holding it, here or below.
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(it.next().contains(QString::fromLatin1(secret))) << it.filePath().toStdString();
}

TEST_F(CliFilesTest, AFolderWithoutCustomersNamesTheConsolesOwn) {
    const TRun r = Run({"customer", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(Dir() + " holds no customer database")) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains("The console keeps its customers in " + QFile::encodeName(DefaultProgramDir())))
        << r.err.toStdString();
}

TEST_F(CliFilesTest, ListingsEndWithTheirLineWhateverTheFieldsHold) {
    Image("a.tv2");
    // The last field listed holds a carriage return and an escape sequence, which printed
    // raw would send the cursor back over the line and hide its end.
    QByteArray b = ReadAll(QFile::decodeName(At("a.tv2")));
    b.replace(3224, 8,
              QByteArray("\x07"
                         "ab\x1b[2K\r",
                         8));
    WriteAll(QFile::decodeName(At("b.tv2")), b);
    for (const QList<QByteArray>& args : {QList<QByteArray>{"image", "diff", At("a.tv2"), At("b.tv2")},
                                          QList<QByteArray>{"image", "show", At("b.tv2")}}) {
        const TRun r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith('\n'));
        EXPECT_TRUE(r.out.contains("ab\\x1B[2K\\x0D")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains('\r') || r.out.contains('\x1b'));
    }
}
