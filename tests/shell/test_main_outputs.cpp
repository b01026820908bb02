// What the console writes for the user (File -> Export, File -> Export as PDF): regular files of
// the user alone, under the very bytes of the chosen name; a link or a FIFO under the name is
// refused with a message, never followed or waited on.
#include "MsgBox.h"
#include "RegularFile.h"
#include "SheetPrint.h"
#include "ShellFixture.h"

#include <QAction>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(FileNameBytes(path).constData(), &st) == 0 ? st.st_mode : 0;
}
} // namespace

TEST_F(MainWindowTest, ExportsAreRegularFilesOfTheUserAlone) {
    state.CurrentImage->SetUserCode("564738"); // the sheet below holds it
    TSheetCommands* sheet = SheetCommandsOf(*window);
    ASSERT_NE(sheet, nullptr);
    const std::pair<const char*, std::function<bool(const QString&)>> exports[] = {
        {"image", [&](const QString& name) { return window->ExportTo(name); }},
        {"sheet",
         [&](const QString& name) {
             sheet->NextOptions = {true};
             sheet->NextFileNames = {name};
             return sheet->ExportPdf();
         }},
    };
    const QString target = dir.filePath("target.txt");
    WriteAll(target, "kept");
    ::chmod(QFile::encodeName(target).constData(), 0644);
    const mode_t old = ::umask(022);
    for (const auto& [what, write] : exports) {
        SCOPED_TRACE(what);
        const QString ext = QString::fromLatin1(what) == "image" ? ".tv2" : ".pdf";
        // A link and a FIFO nobody reads, under the chosen name.
        const QString link = dir.filePath(QStringLiteral("link-%1").arg(what) + ext);
        const QString fifo = dir.filePath(QStringLiteral("fifo-%1").arg(what) + ext);
        ASSERT_TRUE(QFile::link(target, link));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const auto& [path, kind] : {std::pair{link, "symbolic link"}, std::pair{fifo, "FIFO"}}) {
            ui.messages.clear();
            EXPECT_FALSE(write(path));
            ASSERT_EQ(ui.messages.size(), 1);
            EXPECT_TRUE(ui.messages[0].contains(path) && ui.messages[0].contains(kind))
                << ui.messages[0].toStdString();
            EXPECT_FALSE(window->ProgressShown());
        }
        EXPECT_TRUE(S_ISLNK(ModeOf(link)) && S_ISFIFO(ModeOf(fifo)));
        // A name that is not UTF-8 is written under its own bytes, for the user alone.
        const QString odd =
            FileNameFromBytes(QFile::encodeName(dir.path()) + "/\xff\xfe" + what + ext.toLatin1());
        ui.messages.clear();
        EXPECT_TRUE(write(odd)) << ui.messages.join('\n').toStdString();
        EXPECT_EQ(ModeOf(odd) & (S_IFMT | 0777), S_IFREG | 0600u);
    }
    ::umask(old);
    EXPECT_EQ(ReadAll(target), "kept");
    EXPECT_EQ(ModeOf(target) & 0777, 0644u);

    // The image written under the odd name comes back from it.
    const QString odd = FileNameFromBytes(QFile::encodeName(dir.path()) + "/\xff\xfeimage.tv2");
    const TConfigImage before = *state.CurrentImage;
    state.CurrentImage->SetUserCode("111111");
    ui.answers = {MsgResult::Yes};
    EXPECT_TRUE(window->ImportFrom(odd));
    EXPECT_EQ(state.CurrentImage->bytes, before.bytes);
    // Qt's own listing cannot name these files, nor remove them: the test does.
    for (const char* name : {"/\xff\xfeimage.tv2", "/\xff\xfesheet.pdf"})
        EXPECT_EQ(::unlink(QFile::encodeName(dir.path()) + name), 0) << name;
}

// Only a look (TALVO_GRAB_DIR): the import message of a file that holds more than an image,
// with a code the account form mended, in each language.
TEST(ImportMessage, LongerFileInEachLanguage) {
    if (!qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
        GTEST_SKIP() << "only a look at the box (TALVO_GRAB_DIR)";
    for (const char* language : {"English", "Italiano"}) {
        TCatalogue texts;
        texts.LoadLanguage(SourceLanguageDir(), language);
        const QString text = texts.LangText(473)
                                 .arg("/home/installer/Documents/Rossi Mario - impianto via Roma.pdf")
                                 .arg(2147483648)
                                 .arg(Image::Size) +
                             "\n\n" + texts.LangText(400) +
                             "\n\nRossi [Mario] - [12ab]\n\u2192 Rossi Mario - [00000012AB]";
        TMsgBoxDialog box(texts, text, MsgKind::Warning, MsgButtons::Ok);
        box.show();
        box.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/import-longer-" + language + ".png");
    }
}
