// Files the programs read may be a FIFO, a device or a folder: refused at once with a message
// naming them, never waited on. Files that hold access codes are the user's alone.
#include "Catalogue.h"
#include "EventLog.h"
#include "ImageFile.h"
#include "RegularFile.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FIFO nobody writes to: a plain open for reading waits on it for ever.
QString MakeFifo(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

} // namespace

TEST(SpecialFiles, ImageFilesThatAreNotRegularFilesAreRefusedAtOnce) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("folder.tv2"));
    const QString fifo = MakeFifo(dir, "fifo.tv2");
    for (const auto& [path, kind] : {std::pair{fifo, QStringLiteral("FIFO")},
                                     std::pair{dir.filePath("folder.tv2"), QStringLiteral("folder")},
                                     std::pair{QStringLiteral("/dev/null"), QStringLiteral("device")}}) {
        TConfigImage image;
        image.bytes.fill(0x42);
        QString error;
        EXPECT_FALSE(ReadImageFile(path, image, error));
        EXPECT_TRUE(error.contains(path) && error.contains(kind)) << error.toStdString();
        EXPECT_EQ(*image.at(0), 0x42) << "the image is left as it was";
    }
}

TEST(SpecialFiles, LanguageFileThatIsAFifoLeavesTheTextsEmpty) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("English"));
    MakeFifo(dir, "English/English.ln2");
    TCatalogue catalogue;
    catalogue.LoadLanguage(dir.path(), "English");
    EXPECT_TRUE(catalogue.LangText(1).isEmpty());
}

TEST(SpecialFiles, SettingsFileThatCannotBeUsedIsReported) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        const char* says; // empty: no problem
    } cases[] = {
        {"a usual file", [](const QString& p) { WriteAll(p, "[Serial]\r\nComPort=4\r\n"); }, ""},
        {"no file", [](const QString&) {}, ""},
        {"a FIFO", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }, "FIFO"},
        {"over the size limit",
         [](const QString& p) { WriteAll(p, "[Serial]\r\nComPort=4\r\n" + QByteArray(4 * 1024 * 1024, ';')); },
         "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        c.make(dir.filePath("Defaults.ini"));
        TSettings s;
        QString problem = "stale";
        ReadDefaults(dir.path(), s, &problem);
        if (*c.says) {
            EXPECT_TRUE(problem.contains("Defaults.ini") && problem.contains(c.says)) << problem.toStdString();
            EXPECT_EQ(s.ComPort, 1) << "the defaults apply";
        } else {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        }
    }
}

TEST(SpecialFiles, ImageFilesAreWrittenForTheUserAlone) {
    QTemporaryDir dir;
    const mode_t old = ::umask(022);
    TConfigImage image;
    image.bytes.fill(0);
    QString error;
    const QString fresh = dir.filePath("new.tv2");
    ASSERT_TRUE(WriteImageFile(fresh, image, error)) << error.toStdString();
    EXPECT_EQ(ModeOf(fresh), 0600u);
    // A file that was open to others before is closed to them when it is written again.
    const QString kept = dir.filePath("kept.tv2");
    WriteAll(kept, "x");
    ::chmod(QFile::encodeName(kept).constData(), 0644);
    ASSERT_TRUE(WriteImageFile(kept, image, error)) << error.toStdString();
    EXPECT_EQ(ModeOf(kept), 0600u);
    ::umask(old);
}

// Every writer of the programs' outputs, as the tool and the console call them.
struct TWriter {
    const char* what;
    std::function<bool(const QString&, QString&)> write;
};

std::vector<TWriter> Writers() {
    return {
        {"output file", [](const QString& p, QString& e) { return WriteOutputFile(p, "bytes", e); }},
        {"image file",
         [](const QString& p, QString& e) {
             TConfigImage image;
             image.bytes.fill(1);
             return WriteImageFile(p, image, e);
         }},
        {"log export", [](const QString& p, QString& e) { return WriteFileReplacing(p, "log", e); }},
        {"append (traces)",
         [](const QString& p, QString& e) {
             const int fd = OpenAppendFile(p, e);
             return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0;
         }},
    };
}

TEST(OutputFiles, LinksFifosAndFoldersAreRefusedWithoutTouchingWhatTheyName) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt");
    WriteAll(target, "kept");
    ::chmod(QFile::encodeName(target).constData(), 0644);
    const QString link = dir.filePath("link.out");
    ASSERT_TRUE(QFile::link(target, link));
    const QString dangling = dir.filePath("dangling.out");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere.txt"), dangling));
    const QString fifo = MakeFifo(dir, "fifo.out"); // nobody reads it: an open for writing would wait
    QDir().mkpath(dir.filePath("folder.out"));
    const struct {
        QString path;
        const char* says;
    } targets[] = {{link, "symbolic link"},
                   {dangling, "symbolic link"},
                   {fifo, "FIFO"},
                   {dir.filePath("folder.out"), "folder"},
                   // The system would end the name at the 0 and write "link.out" instead.
                   {link + QChar(0) + "x", "character 0"}};
    for (const TWriter& w : Writers()) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(w.what) + " to " + t.path.toStdString());
            QString error;
            EXPECT_FALSE(w.write(t.path, error));
            EXPECT_TRUE(error.contains(t.says)) << error.toStdString();
        }
    }
    EXPECT_EQ(ReadAll(target), "kept");
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.txt")));
    // Nothing was left beside them either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 5);
}

TEST(OutputFiles, NewAndReplacedOutputsAreTheUsersAlone) {
    const mode_t old = ::umask(022);
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.what);
        QTemporaryDir dir;
        QString error;
        const QString fresh = dir.filePath("new.out");
        ASSERT_TRUE(w.write(fresh, error)) << error.toStdString();
        EXPECT_EQ(ModeOf(fresh), 0600u);
        const QString kept = dir.filePath("kept.out");
        WriteAll(kept, "x");
        ::chmod(QFile::encodeName(kept).constData(), 0644);
        ASSERT_TRUE(w.write(kept, error)) << error.toStdString();
        EXPECT_EQ(ModeOf(kept), 0600u);
    }
    ::umask(old);
}

TEST(FileNames, EveryByteOfANameComesBack) {
    const QByteArray names[] = {
        "plain.tv2",
        "caf\xc3\xa9.tv2",              // UTF-8
        "\xff\xfeout.tv2",              // not UTF-8
        "in\xe9.tv2",                   // Latin-1
        "\xc3",                         // a sequence cut short at the end
        "\xc0\xaf\xe0\x80\xaf",         // overlong forms
        "\xed\xa0\x80\xed\xb2\x80",     // surrogates written in UTF-8
        "\xf0\x9f\x98\x80\x80",         // a character beyond the 16-bit plane, then a stray byte
        "\xf4\x90\x80\x80",             // past U+10FFFF
    };
    for (const QByteArray& name : names) {
        const QString decoded = FileNameFromBytes(name);
        EXPECT_EQ(FileNameBytes(decoded), name) << name.toHex().toStdString();
        // A valid name reads as Qt reads it; only the other bytes are kept apart.
        if (QString::fromUtf8(name).toUtf8() == name) {
            EXPECT_EQ(decoded, QString::fromUtf8(name));
        }
    }
    EXPECT_EQ(ShownFileName(FileNameFromBytes("in\xe9.tv2")), "in\\xE9.tv2");

    // Read and written under the very bytes of the name.
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    TConfigImage image;
    image.bytes.fill(7);
    QString error;
    ASSERT_TRUE(WriteImageFile(FileNameFromBytes(folder + "\xff\xfeout.tv2"), image, error)) << error.toStdString();
    struct stat st {};
    EXPECT_EQ(::stat(folder + "\xff\xfeout.tv2", &st), 0);
    EXPECT_EQ(st.st_size, Image::Size);
    TConfigImage back;
    ASSERT_TRUE(ReadImageFile(FileNameFromBytes(folder + "\xff\xfeout.tv2"), back, error)) << error.toStdString();
    EXPECT_EQ(back.bytes, image.bytes);
    // Nothing else was made (Qt's own listing cannot name such a file, nor remove it).
    EXPECT_EQ(::unlink(folder + "\xff\xfeout.tv2"), 0);
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(FileNames, ALongFileGivesItsImageAndItsSize) {
    QTemporaryDir dir;
    // A sparse file of 2 GB: only the image's bytes are read.
    const QString big = dir.filePath("disk.img");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write(QByteArray(Image::Size, 'z')) == Image::Size);
        ASSERT_TRUE(f.resize(qint64(2) << 30));
    }
    TConfigImage image;
    QString error;
    qint64 size = 0;
    ASSERT_TRUE(ReadImageFile(big, image, error, &size)) << error.toStdString();
    EXPECT_EQ(size, qint64(2) << 30);
    EXPECT_EQ(image.bytes[Image::Size - 1], 'z');
}
