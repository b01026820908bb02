#include "ShellFixture.h"
#include "Workspace.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>

namespace {
QByteArray Bytes(const TConfigImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), Image::Size);
}
QByteArray Pattern(int seed, int size = Image::Size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + seed) & 0xFF);
    return data;
}
} // namespace

TEST_F(MainWindowTest, ExportThenImportRoundTripsEveryByte) {
    const QByteArray original = Pattern(1); // also the log section and the spare bytes
    std::memcpy(state.CurrentImage->data(), original.constData(), Image::Size);
    const QString chosen = dir.filePath("backup.bin");
    const QString written = dir.filePath("backup.tv2");
    WriteAll(written, "an older file that is longer than an image" + Pattern(9));

    window->NextFileNames = {chosen};
    Find("Esporta1")->trigger();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_EQ(ReadAll(written), original);
    EXPECT_EQ(QDir(dir.path()).entryList({"backup*"}, QDir::Files), QStringList({"backup.tv2"}));
    EXPECT_FALSE(window->ProgressShown());

    std::memset(state.CurrentImage->data(), 0, Image::Size);
    window->NextFileNames = {written};
    Find("Importa1")->trigger();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(Bytes(*state.CurrentImage), original);
    EXPECT_TRUE(window->Workspace()->LogoShown());
}

TEST_F(MainWindowTest, ImportTakesTheFirstImageBytesOrNothing) {
    const QByteArray before = Bytes(*state.CurrentImage);
    struct Case {
        const char* name;
        QByteArray content;
        bool replaces;
    } cases[] = {
        {"long.tv2", Pattern(3, Image::Size + 100), true},
        {"exact.tv2", Pattern(4), true},
        {"short.tv2", Pattern(5, 100), false},
        {"empty.tv2", QByteArray(), false},
    };
    for (const auto& c : cases) {
        std::memcpy(state.CurrentImage->data(), before.constData(), Image::Size);
        ui.messages.clear();
        WriteAll(dir.filePath(c.name), c.content);
        EXPECT_EQ(window->ImportFrom(dir.filePath(c.name)), c.replaces) << c.name;
        EXPECT_EQ(Bytes(*state.CurrentImage), c.replaces ? c.content.left(Image::Size) : before) << c.name;
        EXPECT_EQ(ui.messages.size(), c.replaces ? 0 : 1) << c.name;
        EXPECT_FALSE(window->ProgressShown());
    }
    EXPECT_TRUE(ui.messages.value(0).contains("0 bytes")) << ui.messages.value(0).toStdString();

    // Files that cannot be read at all.
    for (const QString& path : {dir.filePath("missing.tv2"), dir.path()}) {
        ui.messages.clear();
        EXPECT_FALSE(window->ImportFrom(path));
        EXPECT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(Bytes(*state.CurrentImage), before);
    }
    // Neither the tab caption nor the workspace title follows an import.
    EXPECT_EQ(window->TabCaption(0), TfrmMain::CaptionFor(Text(134) + " #1", "0000000000"));
}

TEST_F(MainWindowTest, ExportProblemsAreShownAndCancelDoesNothing) {
    window->NextFileNames = {""};
    Find("Esporta1")->trigger();
    window->NextFileNames = {""};
    Find("Importa1")->trigger();
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.tv2"}, QDir::Files).isEmpty());

    EXPECT_FALSE(window->ExportTo(dir.filePath("no/such/dir/x.tv2")));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("x.tv2"));
    EXPECT_FALSE(window->ProgressShown());
}

TEST_F(MainWindowTest, ImageStaysOpenWhileAFileIsWritten) {
    window->NewCustomer();
    // The pop-up stays usable while the export lets window messages run; a Close from it must
    // not release the image being written.
    bool closed = true;
    int progressSeen = 0;
    QObject::connect(Find<QProgressBar>("gProgress"), &QProgressBar::valueChanged, window.get(), [&] {
        if (++progressSeen == 10)
            closed = window->CloseCustomerTab(0);
    });
    EXPECT_TRUE(window->ExportTo(dir.filePath("busy.tv2")));
    EXPECT_GE(progressSeen, 10);
    EXPECT_FALSE(closed);
    EXPECT_EQ(window->TabCount(), 2);
}
