// Several consoles on one store: a save that finds a newer stored version asks first, naming who
// saved it and when; two consoles with the same new code meet the name question; parallel
// saves lose nothing; a server that stops in the middle of a save leaves the customer as it was.
#include "CustomerLog.h"
#include "StoreFixture.h"

#include <QSet>
#include <gtest/gtest.h>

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
    ASSERT_TRUE(SaveCustomer(*anna, kCode)) << state.ErrorText.toStdString();

    // Both open the customer; Anna saves first, Bruno's save finds her newer version.
    TConfigImage a{}, b{};
    state.CurrentImage = &a;
    ASSERT_TRUE(LoadCustomer(*anna, kCode));
    state.CurrentImage = &b;
    ASSERT_TRUE(LoadCustomer(*bruno, kCode));
    anna->Now = [] { return QDateTime(QDate(2025, 3, 14), QTime(10, 0, 0, 125), Qt::UTC); };
    FillStoredAreas(a, 2);
    state.CurrentImage = &a;
    ASSERT_TRUE(SaveCustomer(*anna, kCode));
    EXPECT_TRUE(ui.messages.isEmpty()) << "nobody saved after Anna opened it";
    const QStringList annas = DumpAll();

    FillStoredAreas(b, 3);
    state.CurrentImage = &b;
    ui.answers = {MsgResult::No};
    EXPECT_TRUE(SaveCustomer(*bruno, kCode));
    ASSERT_EQ(ui.messages.size(), 1);
    const QString when = QDateTime(QDate(2025, 3, 14), QTime(10, 0), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm");
    EXPECT_TRUE(ui.messages[0].startsWith("Customer " + kCode + " was saved by anna at workstation desk-1 on " + when))
        << ui.messages[0].toStdString();
    EXPECT_EQ(bruno->Declined, ui.messages[0]);
    EXPECT_EQ(DumpAll(), annas) << "No stores nothing";

    ui.answers = {MsgResult::Yes};
    EXPECT_TRUE(SaveCustomer(*bruno, kCode));
    EXPECT_EQ(ui.messages.size(), 2);
    EXPECT_TRUE(bruno->Declined.isEmpty());
    EXPECT_EQ(Value("Miscellaneous", "SELECT DataCodici FROM \"Miscellaneous\"").toByteArray(),
              b.Section(Image::CodiciOffset, Image::CodiciSize));
    // Bruno saving again is asked nothing; Anna now is.
    EXPECT_TRUE(SaveCustomer(*bruno, kCode));
    EXPECT_EQ(ui.messages.size(), 2);
    state.CurrentImage = &a;
    ui.answers = {MsgResult::No};
    EXPECT_TRUE(SaveCustomer(*anna, kCode));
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
    ASSERT_TRUE(SaveCustomer(*anna, code));
    const QStringList stored = DumpAll();
    state.CurrentImage = &b;
    ui.answers = {MsgResult::No};
    EXPECT_TRUE(SaveCustomer(*bruno, code));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], state.LangText(167) + " \"Rossi\" - [" + code + "] " + state.LangText(168));
    EXPECT_EQ(DumpAll(), stored);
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
                if (!SaveCustomer(*m, QStringLiteral("%1%2").arg(p).arg(i, 9, 10, QChar('0'))))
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
            ASSERT_TRUE(LoadCustomer(*dm, code)) << state.ErrorText.toStdString();
            EXPECT_EQ(loaded.Nome(), QStringLiteral("P%1 C%2").arg(p).arg(i));
            EXPECT_EQ(loaded.Section(0, Image::AccountsOffset), expected.Section(0, Image::AccountsOffset)) << code.toStdString();
        }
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
    ASSERT_TRUE(SaveCustomer(dm, kCode)) << state.ErrorText.toStdString();
    TConfigImage before = image;

    image.SetNome("Before");
    FillStoredAreas(image, 8);
    dm.AfterSavePart = [&](int part) {
        if (part == 2)
            ASSERT_TRUE(server.Halt());
    };
    EXPECT_FALSE(SaveCustomer(dm, kCode));
    EXPECT_TRUE(state.ErrorText.contains("Customer " + kCode + " not saved: ")) << state.ErrorText.toStdString();
    EXPECT_TRUE(state.ErrorText.contains("connection", Qt::CaseInsensitive) ||
                state.ErrorText.contains("terminat", Qt::CaseInsensitive))
        << state.ErrorText.toStdString();

    ASSERT_TRUE(server.Resume()) << server.Why().toStdString();
    dm.AfterSavePart = nullptr;
    TConfigImage loaded{};
    state.CurrentImage = &loaded;
    ASSERT_TRUE(LoadCustomer(dm, kCode)) << state.ErrorText.toStdString();
    EXPECT_EQ(loaded.Section(0, Image::AccountsOffset), before.Section(0, Image::AccountsOffset));
    // Nothing is left open but the connection kept for the next operation.
    CloseIdleServerLinks();
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << QSqlDatabase::connectionNames().join(' ').toStdString();
}
