// Templates: a customer's configuration kept under a name, listed with who saved it and when,
// replaced only after a question, deleted; a new customer made from one holds the template's
// configuration with an identity of its own, and the access codes only when they were kept.
// Every case runs on a store the console's own start-up prepared, at its first start and after a
// later one, on both engines.
#include "CliRun.h"
#include "CustomerLog.h"
#include "StoreCopy.h"
#include "StoreFixture.h"
#include "Templates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
const QString kCode = QStringLiteral("00000000A1");

using TTemplateCase = std::tuple<TEngine, int>; // the engine, the console's starts before the test

class TemplatesTest : public StoreTest, public ::testing::WithParamInterface<TTemplateCase> {
  protected:
    TEngine Engine() const override { return std::get<0>(GetParam()); }
    int ConsoleStarts() const override { return std::get<1>(GetParam()); }

    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        CopyLanguages(tmp.path());
        // A configuration in every byte, with 0x00 and 0xFF among them, and a full identity.
        FillStoredAreas(image, 7);
        image.SetNome("Bar Roma");
        image.SetIndirizzo("Via Roma 1");
        image.SetComune("Milano");
        image.SetTelefono("02 1234");
        image.SetDescrImpianto("Bar, two floors");
        image.SetNote("Key at the neighbour's");
    }
    TCliResult Tool(const QStringList& args) {
        QStringList global{"--dir", tmp.path(), "--quiet"};
        if (OnServer())
            global << "--db" << serverDb->Server.Url();
        return RunTalvo2Captured(global + args);
    }
    std::unique_ptr<TModuloDati> Console(const char* user, const char* workstation) {
        auto m = MakeModule();
        m->User = user;
        m->Workstation = workstation;
        return m;
    }
    // A stored customer as a load gives it, over the defaults of a new one.
    TConfigImage Stored(const QString& code) {
        TConfigImage out{};
        InitConfigImage(out, "Number", "Message", QDate(2020, 1, 1));
        EXPECT_TRUE(Done(LoadCustomer(*dm, out, code)));
        return out;
    }
    void DropTable() {
        if (OnServer())
            Run("Accounts", "DROP TABLE \"Templates\"");
        else
            Exec(LoggerFile(), "DROP TABLE \"Templates\"");
    }
};

QByteArray Bytes(const TConfigImage& im, int from, int to) {
    return im.Section(from, to - from);
}

// The tool saves a stored customer as a template and makes new customers from it: each holds the
// template's configuration byte for byte, the access codes only from the template that kept
// them, and an identity of its own (new code, the name given, nothing of the template's account).
TEST_P(TemplatesTest, NewCustomersFromATemplateHoldItsConfigurationAndTheirOwnIdentity) {
    ASSERT_TRUE(SaveThroughUi(*dm, kCode)) << state.ErrorText.toStdString();
    TCliResult r = Tool({"customer", "template", "save", kCode, "Standard"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    r = Tool({"customer", "template", "save", kCode, "With codes", "--with-access-codes"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());

    TConfigImage defaults{};
    InitConfigImage(defaults, "Number", "Message", QDate(2020, 1, 1));
    const struct {
        const char* templ;
        const char* name;
        bool codes;
    } cases[] = {{"Standard", "Pizzeria Napoli", false}, {"With codes", "Hotel Lago", true}};
    QStringList codes{kCode};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        r = Tool({"customer", "new", "--template", c.templ, "--name", c.name});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const QString code = r.Out.trimmed();
        EXPECT_EQ(code.size(), 10);
        EXPECT_FALSE(codes.contains(code));
        codes << code;
        const TConfigImage made = Stored(code);
        EXPECT_EQ(Bytes(made, 0, Image::CodiciOffset), Bytes(image, 0, Image::CodiciOffset));
        EXPECT_EQ(Bytes(made, Image::UsciteOffset, Image::AccountsOffset),
                  Bytes(image, Image::UsciteOffset, Image::AccountsOffset));
        EXPECT_EQ(Bytes(made, Image::CodiciOffset, Image::UsciteOffset),
                  Bytes(c.codes ? image : defaults, Image::CodiciOffset, Image::UsciteOffset));
        EXPECT_EQ(made.Codice(), code);
        EXPECT_EQ(made.Nome(), c.name);
        for (const QString& field :
             {made.Indirizzo(), made.Comune(), made.Telefono(), made.DescrImpianto(), made.Note()})
            EXPECT_TRUE(field.isEmpty()) << field.toStdString();
    }
}

// The list names who saved each template and when (ordered by name, letter case aside); a save
// over a stored template asks first, naming who saved it, and No keeps it; delete removes it,
// and a name that is not stored is said so.
TEST_P(TemplatesTest, ListedWithWhoAndWhenReplacedOnlyAfterAskingAndDeleted) {
    auto anna = Console("anna", "desk-1");
    anna->Now = [] { return QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15, 250), Qt::UTC); };
    ASSERT_TRUE(SaveTemplate(*anna, "standard", image, false, nullptr));
    ASSERT_TRUE(SaveTemplate(*anna, " Bar ", image, true, nullptr)); // stored as "Bar"
    const QByteArray annas = *ReadTemplate(*dm, "standard");

    auto bruno = Console("bruno", "desk-2");
    image.SetEntryNumber(1, "0699");
    QStringList asked;
    TSaveResult saved = SaveTemplate(*bruno, "standard", image, false, [&](const QString& q) {
        asked << q;
        return false;
    });
    EXPECT_EQ(saved.Outcome(), TSaveOutcome::Declined);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("anna@desk-1")) << asked[0].toStdString();
    EXPECT_EQ(*ReadTemplate(*dm, "standard"), annas);

    saved = SaveTemplate(*bruno, "standard", image, false, [](const QString&) { return true; });
    ASSERT_TRUE(saved) << saved.Reason().toStdString();
    const std::vector<TTemplateInfo> list = ListTemplates(*dm);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "Bar");
    EXPECT_EQ(list[0].User + "@" + list[0].Workstation, "anna@desk-1");
    EXPECT_EQ(list[0].At, QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15, 250), Qt::UTC));
    EXPECT_TRUE(list[0].WithAccessCodes);
    EXPECT_EQ(list[1].Name, "standard");
    EXPECT_EQ(list[1].User, "bruno");
    EXPECT_FALSE(list[1].WithAccessCodes);
    TConfigImage applied = image;
    applied.SetEntryNumber(1, "");
    ASSERT_TRUE(ApplyTemplate(applied, *ReadTemplate(*dm, "standard")));
    EXPECT_EQ(applied.EntryNumber(1), "0699");
    EXPECT_FALSE(ApplyTemplate(applied, annas.left(100))); // not a template's bytes

    // Names a template cannot have store nothing.
    for (const QString& bad : {QString("  "), QString(51, 'x'), QString("a") + QChar(0)})
        EXPECT_EQ(SaveTemplate(*dm, bad, image, false, nullptr).Outcome(), TSaveOutcome::Failed);
    EXPECT_EQ(ListTemplates(*dm).size(), 2u);

    // The tool: the list with who and when, a refusal without --yes, delete, a name not stored.
    TCliResult r = Tool({"customer", "template", "list", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QJsonArray json = QJsonDocument::fromJson(r.Out.toUtf8()).array();
    ASSERT_EQ(json.size(), 2);
    EXPECT_EQ(json[0].toObject()["name"].toString(), "Bar");
    EXPECT_EQ(json[0].toObject()["time"].toString(), "2026-03-02T09:30:15.250Z");
    EXPECT_EQ(json[0].toObject()["user"].toString(), "anna");
    EXPECT_EQ(json[0].toObject()["access_codes"].toBool(), true);
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    r = Tool({"customer", "template", "save", kCode, "Bar"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains("--yes")) << r.Err.toStdString();
    EXPECT_EQ(ListTemplates(*dm)[0].User, "anna");

    r = Tool({"customer", "template", "delete", "Bar"});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_FALSE(ReadTemplate(*dm, "Bar"));
    const QStringList customers = DumpAll();
    for (const QStringList& args : {QStringList{"customer", "template", "delete", "Bar"},
                                    QStringList{"customer", "new", "--template", "Bar"},
                                    QStringList{"customer", "template", "save", "00000000FF", "Bar"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        r = Tool(args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
        EXPECT_FALSE(r.Err.isEmpty());
    }
    EXPECT_TRUE(
        Tool({"customer", "new", "--template", "Bar"}).Err.contains("No template named \"Bar\" is stored"));
    EXPECT_EQ(DumpAll(), customers);
    EXPECT_EQ(ListTemplates(*dm).size(), 1u);
}

// A store made before the templates: it lists none and refuses to save one, its customers work
// as before; the next start of the console adds the table and nothing else changes.
TEST_P(TemplatesTest, AnOlderStoreGainsTheTableWithItsCustomersUntouched) {
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    DropTable();
    dm = MakeModule();
    EXPECT_TRUE(ListTemplates(*dm).empty());
    EXPECT_FALSE(ReadTemplate(*dm, "Standard"));
    const TSaveResult refused = SaveTemplate(*dm, "Standard", image, false, nullptr);
    EXPECT_EQ(refused.Outcome(), TSaveOutcome::Failed);
    EXPECT_TRUE(refused.Reason().contains("no table of templates")) << refused.Reason().toStdString();
    image.SetEntryNumber(3, "0633");
    ASSERT_TRUE(SaveThroughUi(*dm, kCode)) << state.ErrorText.toStdString();
    const QStringList stored = DumpAll();

    ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui));
    EXPECT_EQ(DumpAll(), stored);
    dm = MakeModule();
    ASSERT_TRUE(SaveTemplate(*dm, "Standard", image, false, nullptr));
    EXPECT_EQ(ListTemplates(*dm).size(), 1u);
}

// A store copy carries the templates with the customers (to table files the console's start-up
// prepared in another program folder): a template of the same name there is replaced, the
// target's others stay, and copying again doubles nothing.
TEST_P(TemplatesTest, AStoreCopyCarriesTheTemplates) {
    ASSERT_TRUE(SaveThroughUi(*dm, kCode)) << state.ErrorText.toStdString();
    ASSERT_TRUE(SaveTemplate(*dm, "Standard", image, true, nullptr));
    TConfigImage other{};
    InitConfigImage(other, "N", "M");
    FillStoredAreas(other, 3);
    ASSERT_TRUE(SaveTemplate(*dm, "Bar", other, false, nullptr));

    TOtherFilesStore copyTarget;
    ASSERT_EQ(copyTarget.Prepare(&ui), QString());
    TModuloDati& target = *copyTarget.Dm;
    ASSERT_TRUE(SaveTemplate(target, "Standard", other, false, nullptr)); // replaced by the copy
    ASSERT_TRUE(SaveTemplate(target, "Their own", other, false, nullptr));

    EXPECT_EQ(CopyCustomers(*dm, target), 1);
    EXPECT_EQ(CopyCustomers(*dm, target), 1);
    QStringList names;
    for (const TTemplateInfo& t : ListTemplates(target))
        names << t.Name + (t.WithAccessCodes ? " +codes" : "");
    EXPECT_EQ(names, QStringList({"Bar", "Standard +codes", "Their own"}));
    EXPECT_EQ(ReadTemplate(target, "Standard"), ReadTemplate(*dm, "Standard"));
    EXPECT_EQ(ReadTemplate(target, "Bar"), ReadTemplate(*dm, "Bar"));
}

INSTANTIATE_TEST_SUITE_P(EnginesAndStarts, TemplatesTest,
                         ::testing::Combine(::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<TTemplateCase>& info) {
                             return std::string(std::get<0>(info.param) == TEngine::SQLite ? "SQLite"
                                                                                           : "PostgreSQL") +
                                    (std::get<1>(info.param) == 1 ? "FirstStart" : "LaterStart");
                         });
} // namespace
