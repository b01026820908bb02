#include "PageFixture.h"

#include "CustomerAccount.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace {
// Puts text on the clipboard and pastes it where the field's cursor is.
void Paste(QLineEdit* edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    edit->paste();
}
} // namespace

class AccountFormTest : public PageTest {
  protected:
    std::unique_ptr<TfrmCustAccount> form;
    int codes = 0;
    void SetUp() override {
        PageTest::SetUp();
        Image().SetNome("Rossi Mario");
        Image().SetComune("Torino");
        Image().SetLastChange(45000.5); // 15 March 2023
        form = std::make_unique<TfrmCustAccount>(state, Image(), [this] {
            ++codes;
            return QStringLiteral("00000000AB");
        });
        form->show();
        QApplication::setActiveWindow(form.get());
    }
};

TEST_F(AccountFormTest, ShowsTheImageAndTheDateOfTheLastSave) {
    EXPECT_EQ(form->windowTitle(), Text(145));
    EXPECT_EQ(form->EAccount->text(), Image().Codice());
    EXPECT_EQ(form->ENome->text(), "Rossi Mario");
    EXPECT_EQ(form->EComune->text(), "Torino");
    EXPECT_EQ(form->lblDate->text(), QLocale().toString(QDate(2023, 3, 15), QLocale::LongFormat));
    for (QWidget* w : form->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QToolButton*>(w) || qobject_cast<QPlainTextEdit*>(w))
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
}

TEST_F(AccountFormTest, CodeAndNameRulesHoldForKeysAndPaste) {
    struct Case {
        const char* field;
        const char* before;
        const char* typed;  // typed key by key
        const char* pasted; // pasted afterwards
        const char* shown;
    } cases[] = {
        {"EAccount", "", "a1b", "", "A1B"},
        {"EAccount", "", "G- z", "", ""},
        {"EAccount", "", "", "12-ab cd/EF!9", "12ABCDEF9"},
        {"EAccount", "", "", "0123456789ABCDEF", "0123456789"}, // cut to 10
        {"ENome", "", "Bar[1]", "", "Bar1"},
        {"ENome", "", "(x)", "", "(x)"},
        {"ENome", "Rossi ", "", "[Mario]", "Rossi Mario"},
    };
    for (const Case& c : cases) {
        auto* edit = form->findChild<QLineEdit*>(c.field);
        edit->setText(c.before);
        edit->setFocus();
        edit->end(false);
        QTest::keyClicks(edit, c.typed);
        if (*c.pasted)
            Paste(edit, c.pasted);
        EXPECT_EQ(edit->text(), c.shown) << c.field << " " << c.typed << c.pasted;
    }
    // Text longer than its capacity is cut, never written past the field.
    Paste(form->ENome, QString(80, 'x'));
    EXPECT_EQ(form->ENome->text().size(), Image::NomeCapacity);
    QApplication::clipboard()->setText(QString(300, 'n'));
    form->ENote->paste();
    EXPECT_EQ(form->ENote->toPlainText().size(), Image::NoteCapacity);
}

TEST_F(AccountFormTest, LeavingTheCodePadsItAndOkStoresEveryField) {
    form->EAccount->clear();
    form->EAccount->setFocus();
    QTest::keyClicks(form->EAccount, "a1b");
    form->ENome->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(form->EAccount->text(), "0000000A1B");

    // A pasted code never left by focus is still padded by OK.
    form->EAccount->setFocus();
    form->EAccount->clear();
    Paste(form->EAccount, "42");
    form->ETelefono->setText("011 123456");
    form->EIndirizzo->setText("Via Roma 1");
    form->EDesc->setText("Villa");
    form->ENote->setPlainText("two\nlines");
    const double lastChange = Image().LastChange();
    QTest::mouseClick(form->ToolButton1, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Image().Codice(), "0000000042");
    EXPECT_EQ(Image().Telefono(), "011 123456");
    EXPECT_EQ(Image().Indirizzo(), "Via Roma 1");
    EXPECT_EQ(Image().DescrImpianto(), "Villa");
    EXPECT_EQ(Image().Note(), "two\nlines");
    EXPECT_EQ(Image().LastChange(), lastChange);
}

TEST_F(AccountFormTest, NewCodeButtonAndCancel) {
    const TConfigImage before = Image();
    QTest::mouseClick(form->sSpeedButton1, Qt::LeftButton);
    EXPECT_EQ(codes, 1);
    EXPECT_EQ(form->EAccount->text(), "00000000AB");
    form->ENome->setText("Other");
    form->ENote->setPlainText("changed");
    QTest::mouseClick(form->ToolButton3, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Image().at(0)), Image::Size),
              QByteArray(reinterpret_cast<const char*>(before.at(0)), Image::Size));
}

TEST_F(PageTest, AccountFormRebuildsTheCaptionAndTitleWhateverItsResult) {
    Workspace()->Expand(false);
    for (bool accept : {true, false}) {
        Workspace()->RunAccountForm = [&](TfrmCustAccount& form) {
            form.ENome->setText(accept ? "Bianchi" : "ignored");
            form.EAccount->setText("c0de");
            if (accept)
                form.Confirm();
            else
                form.reject();
            return form.result();
        };
        // Something else changed the image meanwhile: the caption follows the image anyway.
        if (!accept)
            Image().SetNome("Verdi");
        Workspace()->CustomerData();
        const QString name = accept ? "Bianchi" : "Verdi";
        EXPECT_EQ(window->TabCaption(window->ActiveTab()), name + " - [000000C0DE]");
        EXPECT_EQ(Workspace()->Title(), name);
    }
}
