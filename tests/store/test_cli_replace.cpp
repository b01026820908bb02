// talvo2 customer replace-number: the preview changes nothing, a customer whose save fails is
// named and the status says that not everything was done, and running it again finishes the
// job. On both engines, on a store the console's start-up prepared.
#include "CliRun.h"
#include "StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
class CliReplaceTest : public StoreEngineTest {
  protected:
    // On table files the temporary directory serves as both --dir and --db; on a server --db
    // carries the database URL.
    TCliResult Tool(const QStringList& args) {
        const QString db = OnServer() ? serverDb->Server.Url() : tmp.path();
        return RunTalvo2Captured(QStringList{"--dir", tmp.path(), "--db", db, "--quiet"} + args);
    }
    // Stores one customer through the console's save, with one entry's number set. CurrentImage
    // points at the local image only for the save and is set back before that image goes out of
    // scope.
    void Store(const QString& code, const QString& name, int entry, const QString& number) {
        TConfigImage im{};
        InitConfigImage(im, "Number", "Message", QDate(2020, 1, 1));
        im.SetCodice(code);
        im.SetNome(name);
        im.SetEntryNumber(entry, number);
        state.CurrentImage = &im;
        ASSERT_TRUE(SaveThroughUi(*dm, code));
        state.CurrentImage = &image;
    }
    // Collects the "code" of each object in a JSON array, in order.
    static QStringList Codes(const QJsonValue& customers) {
        QStringList out;
        for (const QJsonValue& c : customers.toArray())
            out << c.toObject()["code"].toString();
        return out;
    }
};

TEST_P(CliReplaceTest, PreviewThenAFailedSaveIsNamedAndASecondRunFinishes) {
    // A1 and B2 share the old number, in entries 1 and 2; C3 has another number and must not be
    // touched.
    Store("00000000A1", "Bar Roma", 1, "0212345678");
    Store("00000000B2", "Caffe Nero", 2, "0212345678");
    Store("00000000C3", "Elsewhere", 1, "0298765432");
    const QStringList stored = DumpAll();

    // Each of these argument sets is refused with status 2.
    for (const QStringList& bad :
         {QStringList{"02 1234 567O", "0387654321"}, QStringList{"0212345678", ""},
          QStringList{"0212345678", "0387654321", "--type", "voice", "--protocol", "sia"},
          QStringList{"0212345678", "0387654321", "--protocol", "sia", "--code", "12345"}})
        EXPECT_EQ(Tool(QStringList{"customer", "replace-number"} + bad).Status, 2)
            << bad.join(' ').toStdString();

    // The numbers are given with spaces and still match the stored 0212345678. The preview lists
    // A1 and B2, with B2 by entry 2, changes nothing and leaves the store dump equal.
    TCliResult r =
        Tool({"customer", "replace-number", "02 1234 5678", "03 8765 4321", "--dry-run", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(Codes(o["planned"]), (QStringList{"00000000A1", "00000000B2"}));
    EXPECT_EQ(o["planned"].toArray()[1].toObject()["entries"].toArray()[0].toObject()["entry"].toInt(), 2);
    EXPECT_TRUE(o["changed"].toArray().isEmpty());
    EXPECT_EQ(DumpAll(), stored);

    // B2's save fails inside its transaction.
    if (OnServer()) {
        // The trigger fires only on B2's row, so A1's save goes through and B2's fails with "disk
        // trouble".
        Run("Miscellaneous",
            "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'disk trouble'; "
            "END $$ LANGUAGE plpgsql");
        Run("Miscellaneous", "CREATE TRIGGER refuse BEFORE INSERT ON \"Miscellaneous\" FOR EACH ROW WHEN "
                             "(new.\"codice\" = '00000000B2') EXECUTE FUNCTION refuse()");
    } else {
        Exec(MiscFile(),
             "CREATE TRIGGER Refuse BEFORE INSERT ON Miscellaneous WHEN new.Codice = '00000000B2' "
             "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    }
    r = Tool({"customer", "replace-number", "0212345678", "0387654321", "--protocol", "sia", "--json"});
    // Status 3: A1 changed and B2 skipped as "failed". Standard error names B2, gives the reason
    // and reports 1 saved of 2.
    EXPECT_EQ(r.Status, 3) << r.Err.toStdString();
    o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(Codes(o["changed"]), QStringList{"00000000A1"});
    EXPECT_EQ(Codes(o["skipped"]), QStringList{"00000000B2"});
    EXPECT_EQ(o["skipped"].toArray()[0].toObject()["why"].toString(), "failed");
    EXPECT_TRUE(r.Err.contains("00000000B2 \"Caffe Nero\": not saved:")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("disk trouble")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("Saved 1 of 2 customers.")) << r.Err.toStdString();

    if (OnServer())
        Run("Miscellaneous", "DROP TRIGGER refuse ON \"Miscellaneous\"");
    else
        Exec(MiscFile(), "DROP TRIGGER Refuse");
    // With the trigger gone only B2 still holds the old number, so this run changes just B2,
    // printed with its entry.
    r = Tool({"customer", "replace-number", "0212345678", "0387654321", "--protocol", "sia"});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.trimmed(), "00000000B2  Caffe Nero  2  Number 2");
    // A further run finds nothing to change: status 0 and no output.
    r = Tool({"customer", "replace-number", "0212345678", "0387654321"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_TRUE(r.Out.isEmpty());

    // The history records the change from the old to the new number, with its protocol, as a bulk
    // change.
    r = Tool({"customer", "history", "00000000A1"});
    EXPECT_TRUE(r.Out.contains("entry 1: 0212345678 \u2192 0387654321, SIA, bulk change"))
        << r.Out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, CliReplaceTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         EngineName);
} // namespace
