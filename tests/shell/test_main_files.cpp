#include "ShellFixture.h"
#include "FileNames.h"
#include "Helpers.h"
#include "Settings.h"
#include "Workspace.h"

#include <QCoreApplication>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>
#include <sys/stat.h>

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
// Pattern bytes with a customer code and name that the console takes as they are.
QByteArray Importable(int seed, int size = Image::Size) {
    QByteArray data = Pattern(seed, size);
    if (size < Image::Size)
        return data;
    TConfigImage image;
    std::memcpy(image.data(), data.constData(), Image::Size);
    image.SetCodice("00000000AB");
    image.SetNome("Pattern " + QString::number(seed));
    data.replace(0, Image::Size, Bytes(image));
    return data;
}

// Counts the passes of the event loop: the event is delivered once per pass and posts itself
// again for the next one.
class TPassCounter : public QObject {
  public:
    int passes = 0;
    TPassCounter() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++passes;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }
};
} // namespace

TEST_F(MainWindowTest, ExportThenImportRoundTripsEveryByte) {
    const QByteArray original = Importable(1); // also the log section and the spare bytes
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
    ui.answers = {MsgResult::Yes}; // the emptied image is a change not saved: asked first
    Find("Importa1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join('\n').toStdString();
    EXPECT_TRUE(ui.messages[0].startsWith(Text(406)));
    EXPECT_EQ(Bytes(*state.CurrentImage), original);
    EXPECT_TRUE(window->Workspace()->LogoShown());
}

// No at the store's overwrite question stores nothing: the status bar says so, never "Saved",
// and the tab keeps its unsaved mark; Yes saves as always.
TEST_F(MainWindowTest, SaveDeclinedAtTheOverwriteQuestionSaysNothingWasSaved) {
    int stored = 0;
    TMainHooks hooks;
    hooks.SaveCustomer = [&](const TConfigImage&, const QString& code, const TSeenVersion&) {
        const QString question = Text(167) + " \"Rossi\" - [" + code + "] " + Text(168);
        if (state.Ui->MsgBox(question, MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes)
            return TSaveResult::Declined(question); // no failure, and nothing stored
        ++stored;
        return TSaveResult::Saved({});
    };
    window->SetHooks(hooks);
    state.CurrentImage->SetComune("Trento");
    ASSERT_TRUE(window->TabUnsaved(0));
    const QString code = state.CurrentImage->Codice();
    const struct {
        MsgResult answer;
        int status;
        bool unsaved;
        int stored;
    } cases[] = {{MsgResult::No, 668, true, 0}, {MsgResult::Yes, 637, false, 1}};
    for (const auto& c : cases) {
        ui.messages.clear();
        ui.answers = {c.answer};
        Find("Salva1")->trigger();
        EXPECT_EQ(ui.messages.size(), 1) << ui.messages.join('\n').toStdString(); // the question only
        EXPECT_EQ(window->statusBar()->currentMessage(), Text(c.status).arg(code));
        EXPECT_FALSE(Text(c.status).isEmpty());
        EXPECT_EQ(window->TabUnsaved(0), c.unsaved);
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(MainWindowTest, ImportTakesTheFirstImageBytesOrNothing) {
    const QByteArray before = Bytes(*state.CurrentImage);
    struct Case {
        const char* name;
        QByteArray content;
        bool replaces;
    } cases[] = {
        {"long.tv2", Importable(3, Image::Size + 100), true},
        {"exact.tv2", Importable(4), true},
        {"short.tv2", Pattern(5, 100), false},
        {"empty.tv2", QByteArray(), false},
    };
    for (const auto& c : cases) {
        std::memcpy(state.CurrentImage->data(), before.constData(), Image::Size);
        ui.messages.clear();
        WriteAll(dir.filePath(c.name), c.content);
        EXPECT_EQ(window->ImportFrom(dir.filePath(c.name)), c.replaces) << c.name;
        EXPECT_EQ(Bytes(*state.CurrentImage), c.replaces ? c.content.left(Image::Size) : before) << c.name;
        // A longer file is read up to the image's end and said to hold more (a wrong file?).
        const bool longer = c.content.size() > Image::Size;
        EXPECT_EQ(ui.messages.size(), c.replaces && !longer ? 0 : 1) << c.name;
        if (longer) {
            EXPECT_EQ(ui.messages.value(0), Text(473).arg(dir.filePath(c.name)).arg(Image::Size + 100).arg(Image::Size));
        }
        EXPECT_FALSE(window->ProgressShown());
    }
    EXPECT_TRUE(ui.messages.value(0).contains("0 bytes")) << ui.messages.value(0).toStdString();

    // Files that cannot be read at all; a FIFO nobody writes to is refused, not waited on.
    const QString fifo = dir.filePath("fifo.tv2");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {dir.filePath("missing.tv2"), dir.path(), fifo}) {
        ui.messages.clear();
        EXPECT_FALSE(window->ImportFrom(path));
        EXPECT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages.value(0).contains(path)) << ui.messages.value(0).toStdString();
        EXPECT_EQ(Bytes(*state.CurrentImage), before);
    }
    // The tab and the section title describe the last image imported.
    EXPECT_EQ(window->TabCaption(0), TfrmMain::CaptionFor("Pattern 4", "00000000AB"));
    EXPECT_EQ(window->Workspace()->Title(), "Pattern 4");
}

TEST_F(MainWindowTest, ImportOfAFileThatIsNotAnImageSaysSo) {
    // A sparse file of 2 GB (a disk image chosen by mistake) whose start happens to pass for a
    // customer: its first bytes are imported, nothing more is read, and the message says so,
    // together with what was mended.
    const QString big = dir.filePath("disk.img");
    QByteArray start = Importable(7);
    start.replace(2856, 5, QByteArray("\x04" "12ab", 5)); // a code the account form mends
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(start), Image::Size);
        ASSERT_TRUE(f.resize(qint64(2) << 30));
    }
    window->NextFileNames = {big};
    Find("Importa1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join('\n').toStdString();
    EXPECT_TRUE(ui.messages[0].startsWith(Text(473).arg(big).arg(qint64(2) << 30).arg(Image::Size)))
        << ui.messages[0].toStdString();
    EXPECT_TRUE(ui.messages[0].contains(Text(400)));
    EXPECT_EQ(state.CurrentImage->Codice(), "00000012AB");
    EXPECT_TRUE(ui.messages[0].contains("2147483648"));
}

TEST_F(MainWindowTest, ImportMendsWhatTheCaptionCannotCarry) {
    window->NewCustomer();
    TConfigImage foreign;
    InitConfigImage(foreign, "N", "M");
    foreign.SetCodice("12ab");
    foreign.SetNome("Rossi [Mario]");
    WriteAll(dir.filePath("foreign.tv2"), Bytes(foreign));
    ASSERT_TRUE(window->ImportFrom(dir.filePath("foreign.tv2")));
    EXPECT_EQ(state.CurrentImage->Codice(), "00000012AB");
    EXPECT_EQ(state.CurrentImage->Nome(), "Rossi Mario");
    EXPECT_EQ(window->TabCaption(0), "Rossi Mario - [00000012AB]");
    EXPECT_EQ(CodeFromCaption(window->TabCaption(0)), "00000012AB");
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(400)));
    EXPECT_TRUE(ui.messages[0].contains("Rossi [Mario] - [12ab]")) << ui.messages[0].toStdString();
    EXPECT_EQ(window->TabCaption(1), TfrmMain::CaptionFor(Text(134) + " #2", "0000000001")); // untouched
}

TEST_F(MainWindowTest, StepsPumpMessagesAtMostAboutThirtyTimesASecond) {
    // Every read of the clock moves it by 1 ms: 4248 steps span about 4.2 s of its time.
    clock.stepPerRead = 1;
    TPassCounter counter;
    ASSERT_TRUE(window->ExportTo(dir.filePath("paced.tv2")));
    const int exportPasses = counter.passes;
    EXPECT_LE(exportPasses, Image::Size / 33 + 20);
    EXPECT_GE(exportPasses, Image::Size / 33 / 2); // and the window still gets its turns
    counter.passes = 0;
    ASSERT_TRUE(window->ImportFrom(dir.filePath("paced.tv2")));
    EXPECT_LE(counter.passes, Image::Size / 33 + 20);
    EXPECT_EQ(Find<QProgressBar>("gProgress")->value(), Image::Size); // every step counted
}

TEST_F(MainWindowTest, FileDialogsStartInTheFolderUsedLast) {
    QDir(dir.path()).mkpath("exports");
    window->NextFileNames = {dir.filePath("exports/a.tv2")};
    Find("Esporta1")->trigger();
    EXPECT_EQ(state.Settings.FileFolder, dir.filePath("exports"));
    TSettings kept;
    ReadDefaults(state.LanguageDir(), kept);
    EXPECT_EQ(kept.FileFolder, dir.filePath("exports"));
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

TEST_F(MainWindowTest, ImportAsksBeforeUnsavedChangesAndKeepsOneTabPerCustomer) {
    WriteAll(dir.filePath("ab.tv2"), Importable(6)); // customer 00000000AB
    // Unsaved changes: asked before the file is even chosen; No leaves all as it was.
    state.CurrentImage->SetComune("Trento");
    const QByteArray changed = Bytes(*state.CurrentImage);
    window->NextFileNames = {dir.filePath("ab.tv2")};
    ui.answers = {MsgResult::No};
    Find("Importa1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains(window->TabCaption(0)));
    EXPECT_EQ(window->NextFileNames.size(), 1u); // no file dialog
    EXPECT_EQ(Bytes(*state.CurrentImage), changed);
    window->NextFileNames.clear();

    // The customer of the file is open in tab 0; importing it into tab 1 asks, and Yes
    // replaces tab 0 and shows it, No imports nothing. Never two tabs with one code.
    ASSERT_TRUE(window->ImportFrom(dir.filePath("ab.tv2"))); // tab 0 now holds 00000000AB
    window->NewCustomer();
    window->SetActiveTab(1);
    const QByteArray second = Bytes(*state.CurrentImage);
    ui.messages.clear();
    ui.answers = {MsgResult::No};
    EXPECT_FALSE(window->ImportFrom(dir.filePath("ab.tv2")));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], Text(704).arg(window->TabCaption(0)));
    EXPECT_EQ(window->ActiveTab(), 1);
    EXPECT_EQ(Bytes(*state.CurrentImage), second);

    state.OpenImages[0]->SetComune("Rovereto"); // tab 0 has changes of its own: asked too
    ui.messages.clear();
    ui.answers = {MsgResult::Yes, MsgResult::Yes};
    EXPECT_TRUE(window->ImportFrom(dir.filePath("ab.tv2")));
    EXPECT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(window->ActiveTab(), 0);
    EXPECT_EQ(Bytes(*state.CurrentImage), Importable(6));
    EXPECT_EQ(Bytes(*state.OpenImages[1]), second);
    QStringList codes;
    for (const QString& caption : window->TabCaptions())
        codes << CodeFromCaption(caption);
    EXPECT_EQ(codes.removeDuplicates(), 0);
}

TEST(FileNames, SuggestionsAreSafeNamesOfTheCustomer) {
    struct Case {
        QString name, code, expected;
    } cases[] = {
        {"Mario Rossi", "00000000AB", "Mario Rossi - 00000000AB.tv2"},
        {"Rossi/Bianchi: \"sede\"", "0000000001", "Rossi_Bianchi_ _sede_ - 0000000001.tv2"},
        {"  ..Trento..  ", "", "Trento.tv2"},
        {"", "", "customer.tv2"},
        {"Tab\tname", "7", "Tab_name - 7.tv2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFileSuggestion(c.name, c.code), c.expected) << c.name.toStdString();
    EXPECT_EQ(EventLogFileSuggestion("Mario Rossi", QDate(2026, 12, 13)), "Mario Rossi - 2026-12-13.txt");
}

TEST_F(MainWindowTest, ExportSuggestsTheCustomerInTheFolderUsedLast) {
    state.CurrentImage->SetNome("Mario Rossi");
    state.CurrentImage->SetCodice("00000000AB");
    QDir(dir.path()).mkpath("exports");
    window->NextFileNames = {dir.filePath("exports/a.tv2")};
    Find("Esporta1")->trigger();
    EXPECT_EQ(window->ExportSuggestion(), dir.filePath("exports/Mario Rossi - 00000000AB.tv2"));
}
