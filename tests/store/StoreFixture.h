#pragma once
// A program directory in a temporary folder with the schema tables and a customer database
// prepared as the console's own start-up prepares it, an application state with a recording
// user interface, and a data module bound to it. Helpers read the tables directly, without the
// code under test.

#include "AppState.h"
#include "DataProc.h"
#include "DbEngine.h"
#include "FirstRun.h"
#include "PgTestServer.h"
#include "SchemaTables.h"
#include "ServerSchema.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// The tests' open customer is the state's CurrentImage, as the console's current tab.
// A save of it whose overwrite questions go to the module's UI host, as the console's do; seen
// is the version the test loaded or saved it at, as a console's document keeps it.
inline TSaveResult SaveThroughUi(TModuloDati& dm, const QString& code, const TSeenVersion& seen = std::nullopt) {
    return SaveCustomer(dm, *dm.State.CurrentImage, code, seen, AskThrough(dm.State.Ui));
}
// A store answer as an assertion: its reason when it failed.
template <typename T>
::testing::AssertionResult Done(const TStoreAnswer<T>& answer) {
    if (answer)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << answer.Reason().toStdString();
}
// A load into it.
inline TStoreAnswer<TStoredVersion> LoadOpen(TModuloDati& dm, const QString& code) {
    return LoadCustomer(dm, *dm.State.CurrentImage, code);
}

// Another process holding an exclusive lock on a table file, as SQLite locks it (a write lock on
// its lock bytes), until the object goes.
class TForeignLock {
public:
    explicit TForeignLock(const QString& file) {
        const QByteArray path = QFile::encodeName(file);
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(path.constData(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0x40000000; // SQLite's pending, reserved and shared lock bytes
            fl.l_len = 512;
            const char ok = (fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0) ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            for (;;)
                pause();
        }
        char ok = '0';
        (void)!read(ready[0], &ok, 1);
        close(ready[0]);
        close(ready[1]);
        locked_ = ok == '1';
    }
    ~TForeignLock() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

// A table held by another session until the object goes.
class THeldTable {
public:
    virtual ~THeldTable() = default;
    virtual bool Held() const = 0;
};
class THeldFile : public THeldTable {
public:
    explicit THeldFile(const QString& file) : lock_(file) {}
    bool Held() const override { return lock_.Locked(); }

private:
    TForeignLock lock_;
};
class THeldServerTable : public THeldTable {
public:
    THeldServerTable(const TDbServer& server, const QString& table) : c_(server) {
        c_.Begin();
        c_.Exec("LOCK TABLE " + QuoteIdent(table) + " IN ACCESS EXCLUSIVE MODE");
    }
    bool Held() const override { return true; }

private:
    TDbConnection c_;
};

// All rows of a table file as text, for "nothing changed" comparisons.
inline QStringList Dump(const QString& file, const QString& table) {
    QStringList rows;
    TDbConnection c(file);
    QSqlQuery q = c.Exec("SELECT * FROM " + QuoteIdent(table) + " ORDER BY rowid");
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            cells << (v.typeId() == QMetaType::QByteArray ? QString(v.toByteArray().toHex()) : v.toString());
        }
        rows << cells.join('|');
    }
    return rows;
}
inline void Exec(const QString& file, const QString& sql, const QVariantList& params = {}) {
    TDbConnection c(file);
    c.Exec(sql, params);
}
inline QVariant Scalar(const QString& file, const QString& sql, const QVariantList& params = {}) {
    TDbConnection c(file);
    QSqlQuery q = c.Exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

// Prepares the store of state as the console's start-up does at each start (the schema tables
// stand in the program directory, as the console's set-up copies them there): the first start
// builds the tables, a later one checks them. Fails the test when the start did not find the
// store usable.
inline void StartConsoleStore(const TAppState& state, TUiHost& ui) {
    TStoreStartSteps steps;
    steps.Ui = &ui;
    steps.Texts = &state.Catalogue;
    const bool firstRun = !StoreLocationOf(state).Server && FirstRunPending(state.ProgramDir);
    const TStoreStart start = PrepareCustomerStore(StoreLocationOf(state), state.ProgramDir, steps);
    ASSERT_TRUE(start.Usable()) << start.Error.toStdString();
    if (firstRun) {
        ASSERT_EQ(start.What, TStoreStart::Outcome::Built);
    }
}

// Table files in a program directory of their own, prepared as the console's start-up prepares
// them, with a data module bound to them: the target of a store copy.
struct TOtherFilesStore {
    QTemporaryDir Dir;
    TAppState State;
    std::unique_ptr<TModuloDati> Dm;
    // Empty when the store is ready, else why not.
    QString Prepare(TUiHost* ui) {
        TStoreLocation to;
        to.ProgramDir = Dir.path();
        WriteSchemaTables(BuiltInSchemaSource(), Dir.path());
        QString error;
        if (!PrepareStore(to, Dir.path(), false, ui, &error))
            return error.isEmpty() ? QStringLiteral("not prepared") : error;
        State.ProgramDir = Dir.path();
        Dm = std::make_unique<TModuloDati>(State);
        BindCustomerTables(*Dm, to);
        return {};
    }
};

// A program directory with a customer store that the console's start-up prepared and a data
// module bound to it: the table files of Data/ or, for Engine() PostgreSQL, a database of its
// own on the test server. ConsoleStarts() says how often the console started on it before the
// test: once (the first start built it) by default.
class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    TAppState state;
    TRecordingUi ui;
    std::unique_ptr<TModuloDati> dm;
    TConfigImage image{};
    std::unique_ptr<TTestDatabase> serverDb;

    virtual TEngine Engine() const { return TEngine::SQLite; }
    virtual int ConsoleStarts() const { return 1; }
    bool OnServer() const { return Engine() == TEngine::PostgreSQL; }

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        state.ProgramDir = tmp.path();
        state.Ui = &ui;
        state.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
        if (OnServer()) {
            QString why;
            const std::optional<TDbServer> server = TestServer(&why);
            if (!server)
                GTEST_SKIP() << "PostgreSQL run skipped: " << why.toStdString();
            serverDb = std::make_unique<TTestDatabase>(*server);
            state.Settings.Database = SettingsForLocation(serverDb->Location());
        }
        WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
        for (int i = 0; i < ConsoleStarts(); ++i)
            ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui));
        dm = MakeModule();
        InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
        state.CurrentImage = &image;
    }
    void TearDown() override {
        dm.reset();
        serverDb.reset();
    }
    // Another data module on the same store, as a second console has.
    std::unique_ptr<TModuloDati> MakeModule() {
        auto m = std::make_unique<TModuloDati>(state);
        m->BusyTimeoutMs = 0;
        m->Today = [] { return QDate(2025, 3, 14); };
        BindCustomerTables(*m);
        return m;
    }

    QString DataPath(const QString& rel) const { return tmp.filePath("Data/" + rel); }
    QString AccountsFile() const { return DataPath("Accounts.db"); }
    QString MiscFile() const { return DataPath("Talvo/Miscellaneous.db"); }
    QString AgendaFile() const { return DataPath("Talvo/Agenda.db"); }
    QString LoggerFile() const { return DataPath("Talvo/Logger.db"); }

    // The file that holds table (the history stands in the log's file).
    QString FileOf(const QString& table) const {
        if (table == "Accounts")
            return AccountsFile();
        return table == "History" ? LoggerFile() : DataPath("Talvo/" + table + ".db");
    }
    // A connection that reaches table: its file, or the server database.
    std::unique_ptr<TDbConnection> Connect(const QString& table) const {
        if (OnServer())
            return std::make_unique<TDbConnection>(serverDb->Server);
        return std::make_unique<TDbConnection>(FileOf(table));
    }
    void Run(const QString& table, const QString& sql, const QVariantList& params = {}) const {
        Connect(table)->Exec(sql, params);
    }
    QVariant Value(const QString& table, const QString& sql, const QVariantList& params = {}) const {
        auto c = Connect(table);
        QSqlQuery q = c->Exec(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    // Every row of a table as text, sorted: byte values in hex, times as ISO text.
    QStringList Rows(const QString& table) const {
        auto c = Connect(table);
        QSqlQuery q = c->Exec("SELECT * FROM " + QuoteIdent(table));
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << CellText(q.value(i));
            rows << cells.join('|');
        }
        rows.sort();
        return rows;
    }
    QStringList DumpAll() const { return Rows("Accounts") + Rows("Miscellaneous") + Rows("Agenda"); }
    static QString CellText(const QVariant& v) {
        if (v.typeId() == QMetaType::QByteArray)
            return QString(v.toByteArray().toHex());
        if (v.typeId() == QMetaType::QDateTime)
            return DaysToDbValue(DbValueToDays(v)).toString();
        return v.toString();
    }
    void RemoveAccounts() const {
        if (OnServer())
            Run("Accounts", "DROP TABLE \"Accounts\"");
        else
            QFile::remove(AccountsFile());
    }
    // Another session holding table so that nobody else may read or write it.
    std::unique_ptr<THeldTable> Hold(const QString& table) const {
        if (OnServer())
            return std::make_unique<THeldServerTable>(serverDb->Server, table);
        return std::make_unique<THeldFile>(FileOf(table));
    }

    static void Exec(const QString& file, const QString& sql, const QVariantList& params = {}) {
        TDbConnection c(file);
        c.Exec(sql, params);
    }
    static QVariant Scalar(const QString& file, const QString& sql, const QVariantList& params = {}) {
        TDbConnection c(file);
        QSqlQuery q = c.Exec(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    // Stores a bare account row as another program would.
    void PutAccount(const QString& code, const QString& name, int centrale) {
        Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Comune, DescrImpianto, Centrale) VALUES (?,?,?,?,?)",
            {code, name, name + " town", name + " plant", centrale});
    }
};

// The same tests on the table files and on the server.
class StoreEngineTest : public StoreTest, public ::testing::WithParamInterface<TEngine> {
protected:
    TEngine Engine() const override { return GetParam(); }
};

// Fills every stored area of an image with bytes that include 0x00 and 0xFF.
inline void FillStoredAreas(TConfigImage& im, uint8_t seed) {
    for (int i = 0; i < Image::AccountsOffset; ++i)
        im.bytes[i] = uint8_t((i * 37 + seed) % 256);
    im.bytes[Image::CodiciOffset] = 0x00;
    im.bytes[Image::CodiciOffset + 1] = 0xFF;
    im.bytes[5] = 0x00;
    im.bytes[6] = 0xFF;
}
