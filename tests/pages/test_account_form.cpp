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

// Pastes with the keyboard shortcut into the focused field.
void PasteByKey(QWidget* edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keySequence(edit, QKeySequence::Paste);
}

QString TextOf(QWidget* edit) {
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    return static_cast<QPlainTextEdit*>(edit)->toPlainText();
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
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QToolButton*>(w) ||
            qobject_cast<QPlainTextEdit*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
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

// Every field shows only what it will store: a paste is cut where the store would cut it, a
// refused character is left out, and the note under the field says what and why; a key that
// finds the field full says the field is full, and the next change taken whole clears the note.
TEST_F(AccountFormTest, WhatAFieldLeavesOutIsSaidUnderIt) {
    auto note = [this](const char* field) {
        auto* label = form->findChild<QLabel*>(QString(field) + "Note");
        return label && label->isVisible() ? label->text() : QStringLiteral("(no note)");
    };
    auto quoted = [this](const QString& c) { return Text(491).arg(c); };
    const struct {
        const char* field;
        QString pasted, shown, said;
    } cases[] = {
        {"ENome", QString(500, 'x'), QString(50, 'x'), Text(492).arg(450).arg(50)},
        {"ENote", QString(500, 'n'), QString(255, 'n'), Text(492).arg(245).arg(255)},
        {"ETelefono", "011 " + QString(40, '5'), "011 " + QString(31, '5'), Text(492).arg(9).arg(35)},
        {"EAccount", "12-ab", "12AB", Text(497).arg(quoted("-"))},
        {"ENome", "[Rossi]", "Rossi", Text(496).arg(quoted("[") + ", " + quoted("]"))},
        {"ENome", u"Müller & Söhne – “Ufficio”"_qs, u"Müller & Söhne – “Ufficio”"_qs, "(no note)"},
        // A line break of any system is one stored character; a one-line field takes it as a blank.
        {"ENote", "a\r\nb\rc", "a\nb\nc", "(no note)"},
        {"EIndirizzo", "Via Roma 1\r\nTorino\tTO", "Via Roma 1 Torino TO", "(no note)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.pasted.left(20).toStdString());
        auto* edit = form->findChild<QWidget*>(c.field);
        if (auto* line = qobject_cast<QLineEdit*>(edit))
            line->clear();
        else
            static_cast<QPlainTextEdit*>(edit)->clear();
        PasteByKey(edit, c.pasted);
        EXPECT_EQ(TextOf(edit).toStdString(), c.shown.toStdString());
        EXPECT_EQ(note(c.field).toStdString(), c.said.toStdString());
    }

    // A key that finds the name full; the note stays while the installer edits on, and goes
    // when the field is emptied.
    form->ENome->clear();
    PasteByKey(form->ENome, QString(50, 'y'));
    QTest::keyClicks(form->ENome, "z");
    EXPECT_EQ(form->ENome->text(), QString(50, 'y'));
    EXPECT_EQ(note("ENome").toStdString(), Text(493).arg(50).toStdString());
    QTest::keyClick(form->ENome, Qt::Key_Backspace);
    EXPECT_EQ(note("ENome").toStdString(), Text(493).arg(50).toStdString());
    form->ENome->selectAll();
    QTest::keyClick(form->ENome, Qt::Key_Backspace);
    EXPECT_EQ(note("ENome"), "(no note)");
    QTest::keyClicks(form->ENome, "Rossi");

    // What the fields showed is what is stored.
    form->Confirm();
    EXPECT_EQ(Image().Nome(), "Rossi");
    EXPECT_EQ(Image().Telefono(), "011 " + QString(31, '5'));
    EXPECT_EQ(Image().Note(), "a\nb\nc");
    EXPECT_EQ(Image().Codice(), "00000012AB");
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
