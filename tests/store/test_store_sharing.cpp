// Several consoles on one store: a save that finds a newer stored version asks first, naming who
// saved it and when; two consoles with the same new code meet the name question, or with the
// same name the question about a customer stored since; parallel
// saves lose nothing; a load beside a save reads one version whole; a busy table file is waited
// for and never taken for a damaged one; a server that stops in the middle of a save leaves the
// customer as it was.
#include "CustomerLog.h"
#include "ImageFile.h"
#include "StoreFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

namespace {
const QString kCode = "0000000007";

class SharingTest : public StoreEngineTest {
protected:
    // A second console: its own data module, user and workstation.
    std::unique_ptr<TModuloDati> Console(const QString& user, const QString& workstation) {
        auto m = MakeModule();
        m->User = user;
        m->Workstation = workstation;
        return m;
    }
};
} // namespace

TEST_P(SharingTest, ASaveOverANewerVersionAsksNamingWhoAndWhen) {
    auto anna = Console("anna", "desk-1"), bruno = Console("bruno", "desk-2");
    anna->Now = [] { return QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15, 250), Qt::UTC); };
    image.SetNome("Rossi");
    FillStoredAreas(image, 1);
    ASSERT_TRUE(SaveThroughUi(*anna, kCode)) << state.ErrorText.toStdString();

    // Both open the customer; Anna saves first, Bruno's save finds her newer version.
    // Each keeps the version it loaded or saved last, as a console's document does.
    TConfigImage a{}, b{};
    state.CurrentImage = &a;
    const TStoreAnswer<TStoredVersion> annaLoaded = LoadOpen(*anna, kCode);
    ASSERT_TRUE(Done(annaLoaded));
    TSeenVersion annaSeen = *annaLoaded;
    state.CurrentImage = &b;
    const TStoreAnswer<TStoredVersion> brunoLoaded = LoadOpen(*bruno, kCode);
    ASSERT_TRUE(Done(brunoLoaded));
    TSeenVersion brunoSeen = *brunoLoaded;
    anna->Now = [] { return QDateTime(QDate(2025, 3, 14), QTime(10, 0, 0, 125), Qt::UTC); };
    FillStoredAreas(a, 2);
    state.CurrentImage = &a;
    const TSaveResult annaSaved = SaveThroughUi(*anna, kCode, annaSeen);
    ASSERT_TRUE(annaSaved);
    annaSeen = annaSaved.Version();
    EXPECT_TRUE(ui.messages.isEmpty()) << "nobody saved after Anna opened it";
    const QStringList annas = DumpAll();

    FillStoredAreas(b, 3);
    state.CurrentImage = &b;
    ui.answers = {MsgResult::No};
    const TSaveResult declined = SaveThroughUi(*bruno, kCode, brunoSeen);
    EXPECT_EQ(declined.Outcome(), TSaveOutcome::Declined);
    ASSERT_EQ(ui.messages.size(), 1);
    const QString when = QDateTime(QDate(2025, 3, 14), QTime(10, 0), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm");
    EXPECT_TRUE(ui.messages[0].startsWith("Customer " + kCode + " was saved by anna at workstation desk-1 on " + when))
        << ui.messages[0].toStdString();
    EXPECT_EQ(declined.Reason(), ui.messages[0]);
    EXPECT_EQ(DumpAll(), annas) << "No stores nothing";

    ui.answers = {MsgResult::Yes};
    const TSaveResult replaced = SaveThroughUi(*bruno, kCode, brunoSeen);
    EXPECT_EQ(replaced.Outcome(), TSaveOutcome::Saved);
    EXPECT_EQ(replaced.Version().User, "bruno");
    EXPECT_TRUE(replaced.Reason().isEmpty());
    EXPECT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(Value("Miscellaneous", "SELECT DataCodici FROM \"Miscellaneous\"").toByteArray(),
              b.Section(Image::CodiciOffset, Image::CodiciSize));
    brunoSeen = replaced.Version();
    // Bruno saving again is asked nothing; Anna now is.
    EXPECT_TRUE(SaveThroughUi(*bruno, kCode, brunoSeen));
    EXPECT_EQ(ui.messages.size(), 2);
    state.CurrentImage = &a;
    ui.answers = {MsgResult::No};
    EXPECT_EQ(SaveThroughUi(*anna, kCode, annaSeen).Outcome(), TSaveOutcome::Declined);
    ASSERT_EQ(ui.messages.size(), 3);
    EXPECT_TRUE(ui.messages[2].contains("bruno at workstation desk-2")) << ui.messages[2].toStdString();

    // The log holds each save with who made it, in order.
    QStringList saves;
    auto c = Connect("Logger");
    QSqlQuery q = c->Exec("SELECT Utente, Postazione FROM \"Logger\" WHERE Codice = ? AND Operazione = 'Save' "
                          "ORDER BY DataOra",
                          {kCode});
    while (q.next())
        saves << q.value(0).toString() + "@" + q.value(1).toString();
    EXPECT_EQ(saves, QStringList({"anna@desk-1", "anna@desk-1", "bruno@desk-2", "bruno@desk-2"}));
}

TEST_P(SharingTest, TwoConsolesWithTheSameNewCodeMeetTheNameQuestion) {
    auto anna = Console("anna", "desk-1"), bruno = Console("bruno", "desk-2");
    const QString code = NewCustomerCode(*anna, {}).Value();
    ASSERT_EQ(NewCustomerCode(*bruno, {}).Value(), code);
    TConfigImage a{}, b{};
    InitConfigImage(a, "N", "M");
    InitConfigImage(b, "N", "M");
    a.SetNome("Rossi");
    b.SetNome("Verdi");
    state.CurrentImage = &a;
    ASSERT_TRUE(SaveThroughUi(*anna, code));
    const QStringList stored = DumpAll();
    state.CurrentImage = &b;
    ui.answers = {MsgResult::No};
    EXPECT_EQ(SaveThroughUi(*bruno, code).Outcome(), TSaveOutcome::Declined);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], state.LangText(167) + " \"Rossi\" - [" + code + "] " + state.LangText(168));
    EXPECT_EQ(DumpAll(), stored);
}

// Two copies made as new customers under one code with the same name (two consoles, or one
// console's two tabs): the second save is asked about the first, which the name question alone
// let pass; a stored customer whose name happens to be "[]" is a stored customer too.
TEST_P(SharingTest, ANewCustomersSaveNeverReplacesOneStoredSinceUnasked) {
    const struct {
        const char* user;
        const char* workstation;
        const char* name;
        const char* asked; // the question's start
    } cases[] = {{"bruno", "desk-2", "Rossi", "Customer %1 was stored by anna at workstation desk-1 on "},
                 {"anna", "desk-1", "Rossi", "Customer %1 was stored by anna at workstation desk-1 on "},
                 {"bruno", "desk-2", "[]", "Customer %1 was stored by anna at workstation desk-1 on "}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.user) + " " + k.name);
        auto anna = Console("anna", "desk-1"), other = Console(k.user, k.workstation);
        const QString code = NewCustomerCode(*anna, {}).Value();
        ASSERT_EQ(NewCustomerCode(*other, {}).Value(), code);
        TConfigImage a{}, b{};
        InitConfigImage(a, "N", "M");
        InitConfigImage(b, "N", "M");
        a.SetNome(k.name);
        b.SetNome(k.name);
        FillStoredAreas(b, 5);
        state.CurrentImage = &a;
        ui.messages.clear();
        const TSaveResult first = SaveThroughUi(*anna, code, SeenNothingStored());
        ASSERT_TRUE(first);
        EXPECT_TRUE(ui.messages.isEmpty()) << "nothing was stored under the code";
        const QStringList stored = DumpAll();
        state.CurrentImage = &b;
        ui.answers = {MsgResult::No};
        EXPECT_EQ(SaveThroughUi(*other, code, SeenNothingStored()).Outcome(), TSaveOutcome::Declined);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].startsWith(QString::fromLatin1(k.asked).arg(code))) << ui.messages[0].toStdString();
        EXPECT_EQ(DumpAll(), stored) << "No stores nothing";
        // Yes replaces it; the copy then saves as any loaded one, unasked.
        ui.answers = {MsgResult::Yes};
        const TSaveResult replaced = SaveThroughUi(*other, code, SeenNothingStored());
        ASSERT_EQ(replaced.Outcome(), TSaveOutcome::Saved);
        EXPECT_TRUE(SaveThroughUi(*other, code, replaced.Version()));
        EXPECT_EQ(ui.messages.size(), 2);
        ASSERT_TRUE(DeleteCustomer(*anna, code));
    }
}

TEST_P(SharingTest, FourProcessesSavingInParallelLoseNothing) {
    // The table files let one writer in at a time by polling their locks, which makes them far
    // slower under contention: fewer saves show the same there.
    constexpr int kProcesses = 4;
    const int kSaves = OnServer() ? 250 : 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            state.Ui = nullptr;
            auto m = MakeModule();
            m->BusyTimeoutMs = 120000;
            m->User = QStringLiteral("p%1").arg(p);
            int failures = 0;
            for (int i = 0; i < kSaves; ++i) {
                TConfigImage im{};
                InitConfigImage(im, "N", "M");
                FillStoredAreas(im, uint8_t(p * 31 + i));
                im.SetNome(QStringLiteral("P%1 C%2").arg(p).arg(i));
                state.CurrentImage = &im;
                if (!SaveThroughUi(*m, QStringLiteral("%1%2").arg(p).arg(i, 9, 10, QChar('0'))))
                    ++failures;
            }
            if (failures)
                fprintf(stderr, "process %d: %d saves failed: %s\n", p, failures, qPrintable(state.ErrorText.left(300)));
            _exit(failures ? 1 : 0);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Value("Accounts", "SELECT count(*) FROM \"Accounts\"").toInt(), kProcesses * kSaves);
    EXPECT_EQ(Value("Miscellaneous", "SELECT count(*) FROM \"Miscellaneous\"").toInt(), kProcesses * kSaves);
    EXPECT_EQ(Value("Agenda", "SELECT count(*) FROM \"Agenda\"").toInt(), kProcesses * kSaves * 32);
    EXPECT_EQ(Value("Logger", "SELECT count(*) FROM \"Logger\" WHERE Operazione = 'Save'").toInt(), kProcesses * kSaves);
    // Every customer holds its own name and bytes.
    for (int p = 0; p < kProcesses; ++p)
        for (const int i : {0, 1, kSaves / 2, kSaves - 1}) {
            TConfigImage expected{}, loaded{};
            InitConfigImage(expected, "N", "M");
            FillStoredAreas(expected, uint8_t(p * 31 + i));
            state.CurrentImage = &loaded;
            const QString code = QStringLiteral("%1%2").arg(p).arg(i, 9, 10, QChar('0'));
            ASSERT_TRUE(Done(LoadOpen(*dm, code)));
            EXPECT_EQ(loaded.Nome(), QStringLiteral("P%1 C%2").arg(p).arg(i));
            EXPECT_EQ(loaded.Section(0, Image::AccountsOffset), expected.Section(0, Image::AccountsOffset)) << code.toStdString();
        }
}

// A load reads the customer in one snapshot: beside another process that saves version A and
// version B in turn, every load gives wholly A or wholly B, never A's name and phonebook with
// B's outputs and codes.
TEST_P(SharingTest, ALoadBesideASaverReadsOneVersionWhole) {
    TConfigImage a{}, b{};
    InitConfigImage(a, "N", "M");
    InitConfigImage(b, "N", "M");
    FillStoredAreas(a, 11);
    FillStoredAreas(b, 12);
    a.SetNome("Alfa");
    b.SetNome("Beta");
    state.CurrentImage = &a;
    ASSERT_TRUE(SaveThroughUi(*dm, kCode)) << state.ErrorText.toStdString();

    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const pid_t saver = fork();
    if (saver == 0) {
        close(stop[1]);
        state.Ui = nullptr; // the name question is answered yes
        auto m = MakeModule();
        m->BusyTimeoutMs = 60000;
        int saves = 0, failures = 0;
        for (pollfd p{stop[0], POLLIN, 0}; poll(&p, 1, 0) == 0; ++saves) {
            state.CurrentImage = saves % 2 ? &a : &b;
            failures += SaveThroughUi(*m, kCode) ? 0 : 1;
        }
        if (failures)
            fprintf(stderr, "saver: %d of %d saves failed\n", failures, saves);
        _exit(failures ? 1 : saves < 2 ? 2 : 0);
    }
    ASSERT_GT(saver, 0);
    close(stop[0]);

    dm->BusyTimeoutMs = 60000;
    int loads = 0, seenA = 0, seenB = 0;
    QStringList torn;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        TConfigImage loaded{};
        state.CurrentImage = &loaded;
        if (const TStoreAnswer<TStoredVersion> read = LoadOpen(*dm, kCode); !read) {
            ADD_FAILURE() << "load failed: " << read.Reason().toStdString();
            break;
        }
        ++loads;
        const QByteArray parts = loaded.Section(0, Image::AccountsOffset);
        const bool isA = loaded.Nome() == "Alfa" && parts == a.Section(0, Image::AccountsOffset);
        const bool isB = loaded.Nome() == "Beta" && parts == b.Section(0, Image::AccountsOffset);
        seenA += isA;
        seenB += isB;
        if (!isA && !isB && torn.size() < 3)
            torn << QStringLiteral("load %1: name %2, phonebook of %3, codes of %4")
                        .arg(loads)
                        .arg(loaded.Nome(),
                             loaded.Section(0, Image::EntrySize) == a.Section(0, Image::EntrySize) ? "A" : "B",
                             loaded.Section(Image::CodiciOffset, Image::CodiciSize) ==
                                     a.Section(Image::CodiciOffset, Image::CodiciSize)
                                 ? "A"
                                 : "B");
    }
    close(stop[1]);
    int status = 0;
    waitpid(saver, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the saver failed or saved less than twice";
    EXPECT_EQ(seenA + seenB, loads) << torn.join("; ").toStdString();
    RecordProperty("loads", loads);
    RecordProperty("loads of A", seenA);
}


namespace {
// Another program holding a table file's locks for a while, then letting go.
class TBriefLock {
public:
    TBriefLock(const QString& file, int ms) : lock_(std::make_unique<TForeignLock>(file)) {
        release_ = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            lock_.reset();
        });
    }
    ~TBriefLock() { release_.join(); }
    bool Locked() const { return lock_ && lock_->Locked(); }

private:
    std::unique_ptr<TForeignLock> lock_;
    std::thread release_;
};

using BusyFileTest = StoreTest;
} // namespace

// A table file that another program keeps busy is waited for; one busy past the wait is said to
// be busy, never damaged, and nothing is proposed to be replaced or deleted.
TEST_F(BusyFileTest, ABusyTableFileIsWaitedForAndNeverCalledDamaged) {
    for (const QString& file : {AccountsFile(), LoggerFile()}) {
        SCOPED_TRACE(file.toStdString());
        {
            TBriefLock lock(file, 300);
            ASSERT_TRUE(lock.Locked());
            QString error;
            EXPECT_TRUE(CheckCustomerTables(tmp.path(), &error, &state.Catalogue)) << error.toStdString();
        }
        TForeignLock lock(file);
        ASSERT_TRUE(lock.Locked());
        for (const char* language : {"English", "Italiano"}) {
            TCatalogue texts;
            texts.LoadLanguage(SourceLanguageDir(), language);
            QString error;
            bool busy = false;
            EXPECT_FALSE(CheckCustomerTables(tmp.path(), &error, &texts, &busy, 50));
            EXPECT_TRUE(busy);
            EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(file) +
                                         texts.LangText(580).section("%1", 1).section("%2", 0, 0)))
                << error.toStdString();
            EXPECT_FALSE(error.contains(QFileInfo(FirstRunMarkerPath(tmp.path())).fileName())) << error.toStdString();
        }
        // The console's start says so in its words for a store it could not prepare.
        TStoreStartSteps steps;
        steps.LockWaitMs = 50;
        const TStoreStart start = PrepareCustomerStore(StoreLocationOf(state), tmp.path(), steps);
        EXPECT_EQ(start.What, TStoreStart::Outcome::Busy) << start.Error.toStdString();
    }

    // A save waits for a lock that goes within the module's wait, and says that the tables are
    // busy (not what else could be wrong) when it does not.
    image.SetNome("Rossi");
    {
        TBriefLock lock(AgendaFile(), 300);
        ASSERT_TRUE(lock.Locked());
        auto m = std::make_unique<TModuloDati>(state);
        BindCustomerTables(*m);
        EXPECT_EQ(m->BusyTimeoutMs, kTableLockWaitMs);
        EXPECT_TRUE(SaveThroughUi(*m, kCode)) << state.ErrorText.toStdString();
    }
    TForeignLock lock(AgendaFile());
    state.ErrorText.clear();
    dm->BusyTimeoutMs = 50;
    const TSaveResult busy = SaveThroughUi(*dm, kCode);
    EXPECT_EQ(busy.Outcome(), TSaveOutcome::Failed);
    EXPECT_TRUE(busy.Reason().contains(state.LangText(581).section("%1", 0, 0))) << busy.Reason().toStdString();
}

// Four tool processes saving their own customers at once: every save succeeds (on the table
// files each waits for the others' locks) and nothing at all is said: no damage, no warning.
TEST_P(SharingTest, FourToolsSavingAtOnceAllSucceed) {
    if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
        GTEST_SKIP() << "talvo2 is not built";
    constexpr int kProcesses = 4, kSaves = 8;
    QStringList images;
    for (int p = 0; p < kProcesses; ++p) {
        TConfigImage im{};
        InitConfigImage(im, "N", "M");
        FillStoredAreas(im, uint8_t(p));
        im.SetNome(QStringLiteral("P%1").arg(p));
        im.SetCodice(QStringLiteral("000000000%1").arg(p));
        images << tmp.filePath(QStringLiteral("p%1.tv2").arg(p));
        QString error;
        ASSERT_TRUE(WriteImageFile(images.last(), im, error)) << error.toStdString();
    }
    // Each process saves its image again and again, as a script of one installer would.
    std::vector<std::unique_ptr<QProcess>> tools;
    for (int p = 0; p < kProcesses; ++p) {
        auto& sh = tools.emplace_back(std::make_unique<QProcess>());
        // The store: the program directory's table files, or the server database.
        const QString store = OnServer() ? serverDb->Server.Url() : tmp.path();
        sh->start("/bin/sh", {"-c", "f=0; i=0; while [ $i -lt " + QString::number(kSaves) + " ]; do \"$0\" --dir \"$1\" "
                                    "--db \"$2\" --quiet customer save \"$3\" --yes || f=$((f+1)); i=$((i+1)); done; "
                                    "exit $f",
                              TALVO_BIN_DIR "/talvo2", tmp.path(), store, images[p]});
    }
    for (int p = 0; p < kProcesses; ++p) {
        QProcess& sh = *tools[size_t(p)];
        ASSERT_TRUE(sh.waitForFinished(120000));
        const QString err = QString::fromUtf8(sh.readAllStandardError());
        EXPECT_EQ(sh.exitCode(), 0) << "process " << p << ": " << err.toStdString();
        EXPECT_EQ(err, QString()) << "process " << p;
    }
    EXPECT_EQ(Value("Accounts", "SELECT count(*) FROM \"Accounts\"").toInt(), kProcesses);
    EXPECT_EQ(Value("Logger", "SELECT count(*) FROM \"Logger\" WHERE Operazione = 'Save'").toInt(),
              kProcesses * kSaves);
    EXPECT_EQ(Value("History", "SELECT count(*) FROM \"History\"").toInt(), kProcesses * kSaves);
}

INSTANTIATE_TEST_SUITE_P(Engines, SharingTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);

// The server goes down between the parts of a save: the save fails with the server's reason,
// and once the server is back the customer is the one stored before.
TEST(ServerOutage, AServerStoppedDuringASaveKeepsThePreviousVersion) {
    TPrivateServer server;
    if (!server.Ok())
        GTEST_SKIP() << "PostgreSQL run skipped: " << server.Why().toStdString();
    QTemporaryDir tmp;
    TAppState state;
    TRecordingUi ui;
    state.ProgramDir = tmp.path();
    state.Ui = &ui;
    state.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
    TStoreLocation where;
    where.Server = server.Server();
    state.Settings.Database = SettingsForLocation(where);
    WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
    QString error;
    ASSERT_TRUE(PrepareStore(where, tmp.path(), false, &ui, &error)) << error.toStdString();
    TModuloDati dm(state);
    BindCustomerTables(dm);
    TConfigImage image{};
    InitConfigImage(image, "N", "M");
    image.SetNome("Before");
    FillStoredAreas(image, 4);
    state.CurrentImage = &image;
    ASSERT_TRUE(SaveThroughUi(dm, kCode)) << state.ErrorText.toStdString();
    TConfigImage before = image;

    image.SetNome("Before");
    FillStoredAreas(image, 8);
    dm.AfterSavePart = [&](int part) {
        if (part == 2) {
            ASSERT_TRUE(server.Halt());
        }
    };
    const TSaveResult lost = SaveThroughUi(dm, kCode);
    EXPECT_EQ(lost.Outcome(), TSaveOutcome::Failed);
    EXPECT_TRUE(lost.Reason().startsWith("Customer " + kCode + " not saved: ")) << lost.Reason().toStdString();
    EXPECT_TRUE(lost.Reason().contains("connection", Qt::CaseInsensitive) ||
                lost.Reason().contains("terminat", Qt::CaseInsensitive))
        << lost.Reason().toStdString();

    ASSERT_TRUE(server.Resume()) << server.Why().toStdString();
    dm.AfterSavePart = nullptr;
    TConfigImage loaded{};
    state.CurrentImage = &loaded;
    ASSERT_TRUE(Done(LoadOpen(dm, kCode)));
    EXPECT_EQ(loaded.Section(0, Image::AccountsOffset), before.Section(0, Image::AccountsOffset));
    // Nothing is left open but the connection kept for the next operation.
    CloseIdleServerLinks();
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << QSqlDatabase::connectionNames().join(' ').toStdString();
}
