// The customer list's search field, and what the list shows for a store it cannot read.
#include "CustomerList.h"
#include "SearchWait.h"
#include "DatabaseDialog.h"
#include "StoreFixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {
class ListSearchTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Save("0000000001", "Mario Rossi", "Cantù", [](TConfigImage& im) {
            im.SetEntryDescription(3, "Caserma Carabinieri");
            im.SetEntryNumber(3, "0212345678");
            im.SetEntryType(3, 1);
        });
        Save("0000000002", "Anna Bianchi", "Como", {});
    }
    void Save(const QString& code, const QString& name, const QString& town,
              const std::function<void(TConfigImage&)>& fill) {
        InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
        image.SetCodice(code);
        image.SetNome(name);
        image.SetComune(town);
        if (fill)
            fill(image);
        ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
    }
    std::unique_ptr<TfrmDatiCliente> Show() {
        auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    static QStringList Rows(TfrmDatiCliente& d) {
        QStringList out;
        for (int i = 0; i < d.RowCount(); ++i)
            out << d.Text(i, 0) + (d.CustList->isColumnHidden(TfrmDatiCliente::FoundColumn)
                                       ? QString()
                                       : " | " + d.Text(i, TfrmDatiCliente::FoundColumn));
        return out;
    }
    void Grab(TfrmDatiCliente& d, const QString& name) {
        if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
            d.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/" + name + ".png");
    }
};
} // namespace

TEST_F(ListSearchTest, TypingFiltersInTheStoreAndSaysWhereEachHitWasFound) {
    auto d = Show();
    EXPECT_TRUE(d->edSearch->hasFocus());
    EXPECT_FALSE(d->edSearch->accessibleName().isEmpty());
    EXPECT_EQ(Rows(*d), QStringList({"0000000001", "0000000002"}));

    QTest::keyClicks(d->edSearch, "02 1234");
    // The search waits for a pause in the typing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows(*d).size() == 1; }, 2000));
    EXPECT_EQ(Rows(*d), QStringList{"0000000001 | Phonebook entry 3: 0212345678"});
    EXPECT_TRUE(d->ToolButton1->isEnabled()) << "the first hit is selected, ready to open";
    Grab(*d, "customer-search-English");

    d->edSearch->setText("CANTU");
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_EQ(Rows(*d), QStringList{"0000000001 | Town: Cantù"});

    d->edSearch->setText("nobody");
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_TRUE(Rows(*d).isEmpty());
    EXPECT_TRUE(d->lblStatus->isVisible());
    EXPECT_EQ(d->lblStatus->text(), "No customer holds \"nobody\".");

    // Cleared: every customer again, without the column of hits.
    d->edSearch->clear();
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_EQ(Rows(*d), QStringList({"0000000001", "0000000002"}));
    EXPECT_FALSE(d->lblStatus->isVisible());

    // Ctrl+F comes back to the field from the list.
    d->CustList->setFocus();
    QTest::keySequence(d.get(), QKeySequence::Find);
    EXPECT_TRUE(d->edSearch->hasFocus());

    // In Italian too, every column caption stands whole beside the sort mark.
    state.Catalogue.LoadLanguage(SourceLanguageDir(), "Italiano");
    auto it = Show();
    it->edSearch->setText("carab");
    ASSERT_TRUE(SearchNow(*it));
    for (int c = 0; c < TfrmDatiCliente::FoundColumn; ++c)
        EXPECT_GE(it->CustList->columnWidth(c), it->CustList->horizontalHeader()->sectionSizeHint(c)) << c;
    Grab(*it, "customer-search-Italiano");
}

// Where a hit was found is read whole in the list, in either language: its column is as wide
// as its text and within the list's visible width (the dialog grows for it when it must).
TEST_F(ListSearchTest, WhereAHitWasFoundIsReadWhole) {
    Save("0000000003", "Giuseppe Verdi", "Olgiate Comasco", [](TConfigImage& im) {
        im.SetEntryDescription(2, "Vigilanza Notturna Lariana Sud");
        im.SetEntryNumber(2, "0318765432");
        im.SetEntryType(2, 1);
        im.SetDescrImpianto("Villa with garden and garage");
    });
    for (const char* language : {"English", "Italiano"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(state.Catalogue.LoadLanguage(SourceLanguageDir(), language));
        auto d = Show();
        d->edSearch->setText("notturna");
        ASSERT_TRUE(SearchNow(*d));
        ASSERT_EQ(d->RowCount(), 1);
        const QString where = d->Text(0, TfrmDatiCliente::FoundColumn);
        EXPECT_TRUE(where.endsWith(": Vigilanza Notturna Lariana Sud")) << where.toStdString();
        QTest::qWait(50); // the grown dialog laid out
        QHeaderView* header = d->CustList->horizontalHeader();
        const int column = TfrmDatiCliente::FoundColumn;
        EXPECT_GE(header->sectionSize(column), d->CustList->fontMetrics().horizontalAdvance(where) + 6);
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                  d->CustList->viewport()->width());
        for (int c = 0; c < column; ++c)
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c; // captions whole
        EXPECT_LE(d->frameGeometry().width(), d->screen()->availableGeometry().width());
        Grab(*d, QString("customer-found-%1").arg(language));
    }
}

TEST_F(ListSearchTest, AStoreThatCannotBeReadIsShownAsAnErrorNeverAsAnEmptyList) {
    RemoveAccounts();
    auto d = Show();
    EXPECT_EQ(d->RowCount(), 0);
    EXPECT_TRUE(d->lblStatus->isVisible());
    EXPECT_TRUE(d->lblStatus->text().startsWith("The customer database could not be read"));
    EXPECT_TRUE(d->lblStatus->text().contains("Accounts.db"));
    Grab(*d, "customer-list-error-English");

    d->edSearch->setText("rossi");
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_TRUE(d->lblStatus->text().contains("Accounts.db")) << d->lblStatus->text().toStdString();
}

TEST(DatabaseDialogKeepTest, AServerThatFailedItsTestIsKeptOnlyWhenTheInstallerSaysSo) {
    TAppState state;
    TRecordingUi ui;
    state.Ui = &ui;
    state.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
    TDatabaseSettings current;
    current.Engine = "PostgreSQL";
    current.Host = "db.office";
    current.Name = "talvo";
    int tests = 0;
    TServerCheck answer{TServerProblem::Unreachable, "no route to host", false};
    TfrmDatabase dialog(state, current, [&](const TDbServer&) {
        ++tests;
        return answer;
    });
    dialog.show();

    // OK without a test: the test runs, fails, and the question's No keeps the dialog open.
    ui.answers = {MsgResult::No};
    dialog.OkButton()->click();
    EXPECT_EQ(tests, 1);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("no route to host"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);

    // Yes keeps it; the failed test is not run again for the same settings.
    ui.answers = {MsgResult::Yes};
    dialog.OkButton()->click();
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));

    // A server that passes, and the local files, are kept without a question.
    TfrmDatabase good(state, current, [](const TDbServer&) { return TServerCheck{TServerProblem::None, {}, true}; });
    good.show();
    good.OkButton()->click();
    EXPECT_EQ(good.result(), int(QDialog::Accepted));
    TfrmDatabase local(state, current, [&](const TDbServer&) { return answer; });
    local.show();
    local.LocalChoice()->setChecked(true);
    local.OkButton()->click();
    EXPECT_EQ(local.result(), int(QDialog::Accepted));
    EXPECT_EQ(ui.messages.size(), 2);
}
