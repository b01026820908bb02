// Files the programs read may be a FIFO, a device or a folder: refused at once with a message
// naming them, never waited on. Files that hold access codes are the user's alone.
#include "Catalogue.h"
#include "ImageFile.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
