#pragma once
// A program directory in a temporary folder with the schema tables and a built customer
// database, an application state with a recording user interface, and a data module bound to
// it. Helpers read the tables directly, without the code under test.

#include "AppState.h"
#include "DataProc.h"
#include "DbEngine.h"
#include "FirstRun.h"
#include "SchemaTables.h"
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

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    TAppState state;
    TRecordingUi ui;
    std::unique_ptr<TModuloDati> dm;
    TConfigImage image{};

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        state.ProgramDir = tmp.path();
        state.Ui = &ui;
        state.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
        WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
        QString error;
        ASSERT_TRUE(CreateDatabase(tmp.path(), &ui, &error)) << error.toStdString();
        dm = std::make_unique<TModuloDati>(state);
        dm->BusyTimeoutMs = 0;
        dm->Today = [] { return QDate(2025, 3, 14); };
        BindCustomerTables(*dm);
        InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
        state.CurrentImage = &image;
    }
    void TearDown() override { dm.reset(); }

    QString DataPath(const QString& rel) const { return tmp.filePath("Data/" + rel); }
    QString AccountsFile() const { return DataPath("Accounts.db"); }
    QString MiscFile() const { return DataPath("Talvo/Miscellaneous.db"); }
    QString AgendaFile() const { return DataPath("Talvo/Agenda.db"); }

    QStringList DumpAll() const {
        return Dump(AccountsFile(), "Accounts") + Dump(MiscFile(), "Miscellaneous") + Dump(AgendaFile(), "Agenda");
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
        Exec(AccountsFile(), "INSERT INTO Accounts (Codice, Nome, Comune, DescrImpianto, Centrale) VALUES (?,?,?,?,?)",
             {code, name, name + " town", name + " plant", centrale});
    }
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
