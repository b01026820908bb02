// The customer database dialog: the choice it returns and what the test button says.
#include "DatabaseDialog.h"
#include "StoreFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {
// Fixture holding the application state whose catalogue supplies every caption the test compares;
// SetUp loads English, so all expected strings below are the English texts.
class DatabaseDialogTest : public ::testing::Test {
protected:
    TAppState state;
    void SetUp() override { state.Catalogue.LoadLanguage(SourceLanguageDir(), "English"); }
};
} // namespace

TEST_F(DatabaseDialogTest, TheChoiceAndEachDiagnosisAreShown) {
    TDatabaseSettings current;
    current.Engine = "PostgreSQL";
    current.Host = "db.office";
    current.Port = 5433;
    current.Name = "talvo";
    std::optional<TDbServer> tried;
    TServerCheck answer;
    // The check callback stands in for a server probe: it records the server it was asked to try
    // and returns whatever `answer` holds at that moment, so each case sets `answer` before
    // clicking Test.
    TfrmDatabase dialog(state, current, [&](const TDbServer& s) {
        tried = s;
        return answer;
    });
    EXPECT_TRUE(dialog.ServerChoice()->isChecked());
    // The user is typed with surrounding spaces; Chosen() must return it trimmed to "anna" and
    // every other field unchanged from `current`.
    dialog.UserField()->setText(" anna ");
    TDatabaseSettings expected = current;
    expected.User = "anna";
    EXPECT_EQ(dialog.Chosen(), expected);

    // One row per outcome: the problem, whether the customer tables exist, the label text
    // expected, and the TLS and remote flags, which default to false.
    struct Case {
        TServerProblem problem;
        bool tables;
        QString shown;
        bool encrypted = false, remote = false;
    } cases[] = {
        {TServerProblem::None, true,
         "Connection works: the customer tables can be read and written. The connection is encrypted (TLS).", true,
         true},
        {TServerProblem::None, false,
         "Connection works; the customer tables will be created on first use. The connection is not encrypted."},
        {TServerProblem::None, true,
         "Connection works: the customer tables can be read and written. Warning: the connection to a server on "
         "another computer is not encrypted; customer data and access codes cross the network readable. Set the "
         "connection to TLS (sslmode=verify-full, see the README).",
         false, true},
        {TServerProblem::Unreachable, false, "Server unreachable: why"},
        {TServerProblem::Authentication, false, "Authentication failed: why"},
        {TServerProblem::MissingDatabase, false, "The database does not exist: why"},
        {TServerProblem::MissingRights, false, "Missing rights: why"},
        {TServerProblem::DriverMissing, false, "Connection failed: why"},
    };
    for (const Case& c : cases) {
        // Every case passes "why" as the reason; it appears after the colon only when there is a
        // problem, never in the three working cases.
        answer = TServerCheck{c.problem, "why", c.tables, c.encrypted, c.remote};
        dialog.TestButton()->click();
        EXPECT_EQ(dialog.ResultLabel()->text(), c.shown);
    }
    ASSERT_TRUE(tried);
    EXPECT_EQ(tried->Url(), "postgresql://anna@db.office:5433/talvo");

    // Local files: the server fields and the test are off, and the choice says SQLite.
    dialog.LocalChoice()->setChecked(true);
    EXPECT_FALSE(dialog.TestButton()->isEnabled());
    EXPECT_FALSE(dialog.HostField()->isEnabled());
    EXPECT_EQ(dialog.Chosen().Engine, "SQLite");
    EXPECT_TRUE(dialog.ResultLabel()->text().isEmpty());
    // Each line edit, push button and radio button must have an accessible name; a failure prints
    // the widget's object name to identify it.
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QRadioButton*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }

    // A look at the dialog in both languages (QT_QPA_PLATFORM=offscreen).
    if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR")) {
        for (const char* language : {"English", "Italiano"}) {
            // Loading a language changes the shared catalogue, so a new dialog is built for each
            // language after the load.
            state.Catalogue.LoadLanguage(SourceLanguageDir(), language);
            TfrmDatabase shown(state, current, [](const TDbServer&) {
                // The longest outcome: it works, but across the network without TLS.
                return TServerCheck{TServerProblem::None, {}, true, false, true};
            });
            shown.show();
            // The test is run directly; adjustSize follows so the long warning fits in the saved
            // image.
            shown.TestConnection();
            shown.adjustSize();
            shown.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/database-" + language + ".png");
        }
    }
}
