// Editing through the real widgets: what a typed or pasted key does to each kind of field,
// when leaving a field pads it, and that viewing a customer never changes its image.

#include "PageFixture.h"

#include "CustomerAccount.h"
#include "EventsPage.h"
#include "EventsRules.h"
#include "FieldEdit.h"
#include "ImageFile.h"
#include "OptionsPage.h"
#include "PhonebookPage.h"
#include "TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {
QByteArray Bytes(const TConfigImage& image, int offset, int size) {
    return image.Section(offset, size);
}

enum class Cursor { All, Start, End };

void Place(QLineEdit* edit, Cursor cursor) {
    if (cursor == Cursor::All)
        edit->selectAll();
    else if (cursor == Cursor::Start)
        edit->home(false);
    else
        edit->end(false);
}

// Opens the field's context menu as a right click does and chooses its Paste entry.
void PasteFromContextMenu(QLineEdit* edit) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, edit->rect().center(), edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
        if (action->objectName() == "edit-paste" || action->text().startsWith("&Paste"))
            paste = action;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
}

// Opens the field's context menu and closes it with Escape, as a user who changed their mind.
void ContextMenuAndEscape(QLineEdit* edit) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, edit->rect().center(), edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &event);
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
} // namespace

class EditingTest : public PageTest {
  protected:
    // The field of a page a key case works on, with the page open and the field holding the
    // program's text; for an events code cell, its editor as entering the cell opens it.
    QLineEdit* OpenField(const QString& field) {
        if (field == "cid" || field == "sia") {
            SelectNode(PageNode::Events);
            auto* page = Page<TfrmEventi>();
            QTableWidget* grid = page->Grid();
            const QModelIndex cell =
                grid->model()->index(0, field == "cid" ? TfrmEventi::ColContactId : TfrmEventi::ColSia);
            grid->setFocus(Qt::TabFocusReason);
            grid->setCurrentIndex(cell);
            QTest::keyClick(grid, Qt::Key_F2); // enters the cell
            return grid->viewport()->findChild<QLineEdit*>();
        }
        if (field == "number" || field == "description") {
            SelectNode(PageNode::Phonebook);
            auto* edit = Find<QLineEdit>(field == "number" ? "ENumero" : "EDescrizione");
            edit->setFocus(Qt::TabFocusReason);
            return edit;
        }
        SelectNode(PageNode::Options);
        auto* edit = Find<QLineEdit>("EUte");
        edit->setFocus(Qt::TabFocusReason);
        return edit;
    }
};

// One table for every kind of field: the key rule acts on the typed key only, a refused key or
// a full field leaves the text exactly as it was, and the text the program put in is never
// rewritten, also when the field is left again without a keystroke.
TEST_F(EditingTest, TypedKeysPerFieldType) {
    struct Case {
        const char* field;
        std::function<void(TConfigImage&)> stored;
        QString shown; // what the field shows on entry
        Cursor cursor;
        const char* keys;
        QString after;
    };
    auto cid = [](std::array<uint8_t, 3> v) {
        return [v](TConfigImage& image) { std::copy(v.begin(), v.end(), image.at(TConfigImage::EventOffset(1) + 7)); };
    };
    auto sia = [](const char* code) { return [code](TConfigImage& image) { image.SetEventSia(1, code); }; };
    auto number = [](const char* n) { return [n](TConfigImage& image) { image.SetEntryNumber(1, n); }; };
    auto user = [](const char* c) { return [c](TConfigImage& image) { image.SetUserCode(c); }; };
    auto describe = [](QString d) { return [d](TConfigImage& image) { image.SetEntryDescription(1, d); }; };
    const QString fifty(50, 'd');
    const Case cases[] = {
        {"cid", cid({1, 0, 0}), "100", Cursor::All, "0", "A"},
        {"cid", cid({1, 0, 0}), "100", Cursor::All, "G", "100"},
        {"cid", cid({1, 0, 0}), "100", Cursor::All, "-", "100"},
        {"cid", cid({1, 0, 0}), "100", Cursor::All, " ", "100"},
        {"cid", cid({0, 5, 0}), "050", Cursor::Start, "9", "050"}, // full
        {"cid", cid({1, 0, 0}), "100", Cursor::End, "", "100"},    // entered and left
        {"cid", cid({0, 5, 0}), "050", Cursor::All, "1f", "1F"},
        {"sia", sia("ux"), "ux", Cursor::All, "b", "B"},
        {"sia", sia("ux"), "ux", Cursor::All, "1", "ux"},
        {"sia", sia("U9"), "U9", Cursor::End, "", "U9"},
        {"sia", sia("UX"), "UX", Cursor::Start, "a", "UX"}, // full
        {"number", number("0212"), "0212", Cursor::All, "x", "0212"},
        {"number", number("0212"), "0212", Cursor::All, "-", "0212"},
        {"number", number("0212"), "0212", Cursor::End, ",5", "0212,5"},
        {"number", number("12345678901234567890"), "12345678901234567890", Cursor::Start, "9",
         "12345678901234567890"},
        {"ucode", user("123456"), "123456", Cursor::Start, "9", "123456"}, // full
        {"ucode", user("12"), "12", Cursor::End, "a3", "123"},
        {"ucode", user("12"), "12", Cursor::All, "x", "12"},
        {"description", describe(fifty), fifty, Cursor::Start, "x", fifty},
    };
    for (const Case& c : cases) {
        SelectNode(PageNode::Root);
        c.stored(Image());
        const TConfigImage before = Image();
        QLineEdit* edit = OpenField(c.field);
        ASSERT_NE(edit, nullptr) << c.field;
        const std::string what = std::string(c.field) + " '" + c.keys + "' over " + c.shown.toStdString();
        EXPECT_EQ(edit->text(), c.shown) << what << ": on entry";
        Place(edit, c.cursor);
        QTest::keyClicks(edit, c.keys);
        EXPECT_EQ(edit->text(), c.after) << what;
        if (c.after == c.shown) {
            // Nothing typed went in: leaving and closing the page leaves the image alone.
            QTest::keyClick(edit, Qt::Key_Tab);
            SelectNode(PageNode::Root);
            EXPECT_EQ(Image().bytes, before.bytes) << what;
        }
    }
}

// Paste, by shortcut and from the context menu, goes through the same rule as typing and
// takes at most what the field can store.
TEST_F(EditingTest, PastedTextFollowsTheKeyRuleAndTheCapacity) {
    QLineEdit* cell = OpenField("cid");
    ASSERT_NE(cell, nullptr);
    QApplication::clipboard()->setText("0g5");
    cell->selectAll();
    QTest::keySequence(cell, QKeySequence::Paste);
    EXPECT_EQ(cell->text(), "A5");
    QApplication::clipboard()->setText("g-x");
    cell->selectAll();
    PasteFromContextMenu(cell);
    EXPECT_EQ(cell->text(), "A5"); // nothing usable: the selected text stays

    QLineEdit* description = OpenField("description");
    description->selectAll();
    QApplication::clipboard()->setText(QString(146, 'p'));
    PasteFromContextMenu(description);
    EXPECT_EQ(description->text(), QString(50, 'p'));

    QLineEdit* number = OpenField("number");
    number->selectAll();
    QApplication::clipboard()->setText("+39 011,55x");
    PasteFromContextMenu(number);
    EXPECT_EQ(number->text(), "39011,55");

    // Text dropped at the end of the field.
    QMimeData dragged;
    dragged.setText("9x,1");
    QDropEvent drop(QPointF(number->width() - 3, number->height() / 2), Qt::CopyAction, &dragged, Qt::LeftButton,
                    Qt::NoModifier);
    QDragEnterEvent enter(drop.position().toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(number, &enter);
    QApplication::sendEvent(number, &drop);
    EXPECT_EQ(number->text(), "39011,559,1");
}

// Padding comes when the user leaves the field (Tab, Backtab, a click elsewhere, a shortcut),
// never when a menu pops up or the window loses the focus.
TEST_F(EditingTest, CodeFieldsPadOnlyWhenReallyLeft) {
    const std::pair<Qt::FocusReason, bool> reasons[] = {
        {Qt::TabFocusReason, true},        {Qt::BacktabFocusReason, true}, {Qt::MouseFocusReason, true},
        {Qt::ShortcutFocusReason, true},   {Qt::PopupFocusReason, false},  {Qt::ActiveWindowFocusReason, false},
        {Qt::OtherFocusReason, false},
    };
    SelectNode(PageNode::Options);
    auto* user = Find<QLineEdit>("EUte");
    for (const auto& [reason, pads] : reasons) {
        user->setFocus(Qt::TabFocusReason);
        user->selectAll();
        QTest::keyClicks(user, "12");
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(user, &out);
        EXPECT_EQ(user->text(), pads ? "1200" : "12") << reason;
    }
    // Real focus moves.
    user->setFocus(Qt::TabFocusReason);
    user->selectAll();
    QTest::keyClicks(user, "7");
    QTest::keyClick(user, Qt::Key_Tab);
    EXPECT_EQ(user->text(), "7000");

    // Typing "12", a right click and Escape, then "34": the four digits the installer typed.
    user->setFocus(Qt::MouseFocusReason);
    user->selectAll();
    QTest::keyClicks(user, "12");
    ContextMenuAndEscape(user);
    EXPECT_EQ(user->text(), "12");
    QTest::keyClicks(user, "34");
    EXPECT_EQ(user->text(), "1234");
    // A paste over a selection after the menu replaces it.
    user->selectAll();
    QApplication::clipboard()->setText("98");
    PasteFromContextMenu(user);
    EXPECT_EQ(user->text(), "98");
    QTest::keyClicks(user, "76");
    SelectNode(PageNode::Root);
    EXPECT_EQ(Bytes(Image(), Image::UserCodeOffset, 6), QByteArray("\x09\x08\x07\x06\xFF\xFF", 6));
}

// The window losing the focus neither pads a code nor ends the edit of an events cell.
TEST_F(EditingTest, AnotherWindowTakingTheFocusChangesNothing) {
    QLineEdit* cell = OpenField("cid");
    ASSERT_NE(cell, nullptr);
    cell->selectAll();
    QTest::keyClicks(cell, "5");
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    auto* page = Page<TfrmEventi>();
    ASSERT_EQ(page->Grid()->viewport()->findChild<QLineEdit*>(), cell); // still editing
    EXPECT_EQ(cell->text(), "5");
    QTest::keyClicks(cell, "0");
    EXPECT_EQ(cell->text(), "5A");
    QTest::keyClick(cell, Qt::Key_Tab);
    EXPECT_EQ(page->Grid()->item(0, TfrmEventi::ColContactId)->text(), "5A0");
}

// Phonebook values can be erased: an emptied field erases the value of every selected entry,
// an untouched field of a selection leaves each entry's own value, and the rows show the
// image after each commit.
TEST_F(EditingTest, PhonebookValuesCanBeErased) {
    Image().SetEntryNumber(1, "0212");
    Image().SetEntryType(1, 3); // CESA
    Image().SetEntryCustomerCode(1, "12345");
    Image().SetEntryNumber(2, "111");
    Image().SetEntryNumber(3, "222");
    Image().SetEntryDescription(3, "Bianchi");
    SelectNode(PageNode::Phonebook);
    auto* list = Find<QTreeWidget>("ListAgenda");
    auto* number = Find<QLineEdit>("ENumero");
    auto* code = Find<QLineEdit>("ECustCode");
    auto* description = Find<QLineEdit>("EDescrizione");
    auto clickRow = [&](int n, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(list->topLevelItem(n - 1)).center());
    };
    auto erase = [](QLineEdit* edit) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
    };
    erase(number);
    erase(code);
    clickRow(4);
    EXPECT_EQ(Bytes(Image(), TConfigImage::EntryOffset(1) + Image::EntryNumber, 20), QByteArray(20, char(0xFF)));
    EXPECT_EQ(Image().EntryCustomerCode(1), QByteArray("00000"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), "");

    // Rows 2 and 3: numbers differ (shown empty and left alone); a typed description goes to both.
    clickRow(2);
    clickRow(3, Qt::ControlModifier);
    EXPECT_EQ(number->text(), "");
    description->setFocus(Qt::MouseFocusReason);
    description->selectAll();
    QTest::keyClicks(description, "Verdi");
    clickRow(5);
    EXPECT_EQ(Image().EntryNumber(2), "111");
    EXPECT_EQ(Image().EntryNumber(3), "222");
    EXPECT_EQ(Image().EntryDescription(2), "Verdi");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "Verdi");
    EXPECT_EQ(list->topLevelItem(2)->text(2), "222");

    // A refused key over the selected number leaves it, in the field, the row and the image.
    clickRow(2);
    number->setFocus(Qt::TabFocusReason);
    number->selectAll();
    QTest::keyClicks(number, "g");
    EXPECT_EQ(number->text(), "111");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "111");
    clickRow(6);
    EXPECT_EQ(Image().EntryNumber(2), "111");
}

class AccountEditingTest : public PageTest {
  protected:
    std::unique_ptr<TfrmCustAccount> Open() {
        auto form = std::make_unique<TfrmCustAccount>(state, Image(), [] { return QStringLiteral("00000000AB"); });
        form->show();
        QApplication::setActiveWindow(form.get());
        return form;
    }
};

// OK stores only what the user changed: a stored code that breaks the rules stays as it was,
// the form says so, and the installer can take the mended code.
TEST_F(AccountEditingTest, OkKeepsUntouchedFieldsAndOffersTheMendedCode) {
    Image().SetCodice("ab12");
    Image().SetNome("Old [name]");
    const TConfigImage before = Image();
    auto form = Open();
    EXPECT_EQ(form->EAccount->text(), "ab12");
    EXPECT_TRUE(form->lblCodeProblem->isVisible());
    EXPECT_TRUE(form->lblCodeProblem->text().contains("ab12"));
    EXPECT_TRUE(form->btnMendCode->text().contains("000000AB12"));
    // Passing through the code field is no edit.
    form->EAccount->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->EAccount, Qt::Key_Tab);
    EXPECT_EQ(form->EAccount->text(), "ab12");
    QTest::mouseClick(form->ToolButton1, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Image().bytes, before.bytes);

    form = Open();
    QTest::mouseClick(form->btnMendCode, Qt::LeftButton);
    EXPECT_EQ(form->EAccount->text(), "000000AB12");
    QTest::mouseClick(form->ToolButton1, Qt::LeftButton);
    EXPECT_EQ(Image().Codice(), "000000AB12");
    EXPECT_EQ(Image().Nome(), "Old [name]");

    // A code that follows the rules shows no notice.
    form = Open();
    EXPECT_FALSE(form->lblCodeProblem->isVisible());
    EXPECT_FALSE(form->btnMendCode->isVisible());
}

// The account code pads when it is left, not when its menu opens.
TEST_F(AccountEditingTest, CodePadsOnlyWhenReallyLeft) {
    auto form = Open();
    form->EAccount->setFocus(Qt::TabFocusReason);
    form->EAccount->selectAll();
    QTest::keyClicks(form->EAccount, "a1");
    ContextMenuAndEscape(form->EAccount);
    QTest::keyClicks(form->EAccount, "b");
    EXPECT_EQ(form->EAccount->text(), "A1B");
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form->EAccount, Qt::Key_Tab);
    EXPECT_EQ(form->EAccount->text(), "0000000A1B");
}

// Full fields of the form refuse the key, also the multi-line note.
TEST_F(AccountEditingTest, FullFieldsRefuseTheKey) {
    Image().SetCodice("0123456789");
    Image().SetNote(QString(255, 'n'));
    auto form = Open();
    form->EAccount->setFocus(Qt::TabFocusReason);
    form->EAccount->home(false);
    QTest::keyClicks(form->EAccount, "f");
    EXPECT_EQ(form->EAccount->text(), "0123456789");
    form->ENote->setFocus(Qt::TabFocusReason);
    form->ENote->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form->ENote, "x");
    QTest::keyClick(form->ENote, Qt::Key_Return);
    EXPECT_EQ(form->ENote->toPlainText(), QString(255, 'n'));
    // With a selection there is room for what replaces it.
    QTextCursor cursor = form->ENote->textCursor();
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 2);
    form->ENote->setTextCursor(cursor);
    QTest::keyClicks(form->ENote, "ab");
    EXPECT_EQ(form->ENote->toPlainText(), "ab" + QString(253, 'n'));
}

namespace {
// Types text as a keyboard does: one key per character, a character outside the 16-bit range
// in one key as an input method gives it.
void TypeText(QWidget* widget, const QString& text) {
    for (char32_t u : text.toUcs4()) {
        const QString one = QString::fromUcs4(&u, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

void PasteByKey(QWidget* widget, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keySequence(widget, QKeySequence::Paste);
}

QString TextOf(QWidget* edit) {
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    return static_cast<QPlainTextEdit*>(edit)->toPlainText();
}

void Clear(QWidget* edit) {
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->clear();
    else
        static_cast<QPlainTextEdit*>(edit)->clear();
}
} // namespace

// Every free-text field of the console takes the characters of the image's code page and
// refuses, typed or pasted, those the image cannot hold; a note beside the field (or the status
// bar, for a grid cell) names them and says why, and what the field shows is what is stored.
TEST_F(AccountEditingTest, CharactersTheImageCannotHoldAreRefusedAndNamed) {
    const QString input = u"ul. Łódzka 北京🚨 ü€“”–"_qs;
    const QString kept = u"ul. ódzka  ü€“”–"_qs;
    const QString named = Text(490).arg(QStringList{Text(491).arg(u"Ł"_qs), Text(491).arg(u"北"_qs),
                                                    Text(491).arg(u"京"_qs), Text(491).arg(u"🚨"_qs)}
                                            .join(", "));
    std::unique_ptr<TfrmCustAccount> form;
    auto formNote = [&](const char* field) {
        return [&form, field] {
            auto* note = form->findChild<QLabel*>(QString(field) + "Note");
            return note && note->isVisible() ? note->text() : QString();
        };
    };
    auto pageNote = [this](const char* field) {
        return [this, field] {
            auto* note = Find<QLabel>((QString(field) + "Note").toLatin1());
            return note && note->isVisible() ? note->text() : QString();
        };
    };
    auto account = [&](const char* field) {
        return [&form, field, this]() -> QWidget* {
            if (!form)
                form = Open();
            auto* edit = form->findChild<QWidget*>(field);
            edit->setFocus(Qt::TabFocusReason);
            return edit;
        };
    };
    auto confirm = [&](std::function<QString()> read) {
        return [&form, read] {
            form->Confirm();
            form.reset();
            return read();
        };
    };
    auto phonebook = [this](const char* field) {
        return [this, field]() -> QWidget* {
            SelectNode(PageNode::Phonebook);
            auto* edit = Find<QLineEdit>(field);
            edit->setFocus(Qt::TabFocusReason);
            return edit;
        };
    };
    auto closed = [this](std::function<QString()> read) {
        return [this, read] {
            SelectNode(PageNode::Root);
            return read();
        };
    };
    struct Field {
        const char* name;
        std::function<QWidget*()> open;
        std::function<QString()> said;
        std::function<QString()> stored; // after the form's OK or the page's close
    } fields[] = {
        {"ENome", account("ENome"), formNote("ENome"), confirm([this] { return Image().Nome(); })},
        {"EIndirizzo", account("EIndirizzo"), formNote("EIndirizzo"),
         confirm([this] { return Image().Indirizzo(); })},
        {"EComune", account("EComune"), formNote("EComune"), confirm([this] { return Image().Comune(); })},
        {"ETelefono", account("ETelefono"), formNote("ETelefono"),
         confirm([this] { return Image().Telefono(); })},
        {"EDesc", account("EDesc"), formNote("EDesc"), confirm([this] { return Image().DescrImpianto(); })},
        {"ENote", account("ENote"), formNote("ENote"), confirm([this] { return Image().Note(); })},
        {"EDescrizione", phonebook("EDescrizione"), pageNote("EDescrizione"),
         closed([this] { return Image().EntryDescription(1); })},
        {"voice message description",
         [this]() -> QWidget* {
             SelectNode(PageNode::Options);
             auto* grid = Find<QTableWidget>("GridMessaggi");
             grid->setFocus(Qt::TabFocusReason);
             grid->setCurrentCell(0, 1);
             QTest::keyClick(grid, Qt::Key_F2);
             return grid->viewport()->findChild<QLineEdit*>();
         },
         [this] { return window->statusBar()->currentMessage(); },
         closed([this] { return Image().MessageDescription(1).trimmed(); })},
    };
    for (const Field& f : fields) {
        for (bool paste : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (paste ? " pasted" : " typed"));
            window->statusBar()->clearMessage();
            QWidget* edit = f.open();
            ASSERT_NE(edit, nullptr);
            Clear(edit);
            // The paste differs from the typing, so that the second store shows.
            const QString prefix = paste ? "P " : "";
            if (paste)
                PasteByKey(edit, prefix + input);
            else
                TypeText(edit, input);
            EXPECT_EQ(TextOf(edit).toStdString(), (prefix + kept).toStdString());
            EXPECT_EQ(f.said().toStdString(), named.toStdString());
            const QString stored = f.stored();
            EXPECT_EQ(stored.toStdString(), (prefix + kept).toStdString());
            EXPECT_FALSE(stored.contains(u'?'));
        }
    }

    // The phonebook's customer code, five characters of the code page.
    Image().SetEntryType(1, 3);
    SelectNode(PageNode::Phonebook);
    auto* code = Find<QLineEdit>("ECustCode");
    code->setFocus(Qt::TabFocusReason);
    code->clear();
    TypeText(code, u"Ł1ü2"_qs);
    EXPECT_EQ(code->text().toStdString(), u"1ü2"_qs.toStdString());
    const QString said = Text(490).arg(Text(491).arg(u"Ł"_qs));
    EXPECT_EQ(pageNote("ECustCode")().toStdString(), said.toStdString());
    // The note stays while the installer types on; another row's values clear it.
    QTest::keyClicks(code, "3");
    EXPECT_EQ(pageNote("ECustCode")().toStdString(), said.toStdString());
    auto* list = Find<QTreeWidget>("ListAgenda");
    const QPoint row2 = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2);
    EXPECT_EQ(pageNote("ECustCode")(), QString());
    SelectNode(PageNode::Root);
    EXPECT_EQ(Image().EntryCustomerCode(1), ToAnsi(u"1ü23"_qs) + '\0');
}

namespace {
// The only changes a page may make to an image it merely showed, each one a rule of the pages:
// a message delay other than 0 clears the voice-on-line bit, and an event's message that the
// message layout does not offer becomes none.
TConfigImage AllowedChanges(TConfigImage image) {
    if (image.MessageDelay() != 0)
        image.SetOptionsWord(uint16_t(image.OptionsWord() & ~(1u << Image::OptVoiceOnLine)));
    const int offered = Events::MessageCountForLayout(image.MessageLayout());
    for (int event = 1; event <= Events::Rows; ++event)
        for (int m = 1; m <= Events::Messages; ++m)
            if (image.EventMessage(event, m) > offered)
                image.SetEventMessage(event, m, 0);
    return image;
}

// The first offset at which two images differ, for the failure message.
int FirstDifference(const TConfigImage& a, const TConfigImage& b) {
    for (int i = 0; i < Image::Size; ++i)
        if (a.bytes[i] != b.bytes[i])
            return i;
    return -1;
}
} // namespace

class ViewingTest : public PageTest {
  protected:
    // Shows every page of the customer and leaves it without a keystroke: the phonebook's rows
    // are chosen one by one, all together and inverted, every outputs cell is selected, the
    // events' code cells are entered and left with Tab, and each page is closed by choosing
    // the next one.
    void ViewEveryPage() {
        SelectNode(PageNode::Phonebook);
        auto* list = Find<QTreeWidget>("ListAgenda");
        auto* phonebook = Page<TfrmAgenda>();
        for (int n = 1; n <= Phonebook::Rows; ++n)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(n - 1)).center());
        phonebook->Selezionatutto1Click();
        phonebook->Invertiselezione1Click();
        SelectNode(PageNode::Outputs);
        auto* outputs = Find<QTableWidget>("GridUscite");
        for (int row = 0; row < outputs->rowCount(); ++row)
            for (int column = 0; column < outputs->columnCount(); ++column)
                outputs->setCurrentCell(row, column); // an ON-time cell shows its spin edit
        SelectNode(PageNode::Events);
        QTableWidget* grid = Page<TfrmEventi>()->Grid();
        for (int row : {0, 7, 14})
            for (int column : {int(TfrmEventi::ColContactId), int(TfrmEventi::ColSia)}) {
                grid->setFocus(Qt::MouseFocusReason);
                grid->setCurrentIndex(grid->model()->index(row, column));
                QTest::keyClick(grid, Qt::Key_F2);
                if (auto* editor = grid->viewport()->findChild<QLineEdit*>())
                    QTest::keyClick(editor, Qt::Key_Tab);
                Settle();
            }
        SelectNode(PageNode::Options);
        SelectNode(PageNode::VoiceMessages);
        SelectNode(PageNode::EventLog);
        SelectNode(PageNode::Root);
    }

    void ExpectUnchangedByViewing(const TConfigImage& image, const std::string& name) {
        SelectNode(PageNode::Root);
        *state.CurrentImage = image;
        ViewEveryPage();
        const TConfigImage expected = AllowedChanges(image);
        EXPECT_EQ(Image().bytes, expected.bytes)
            << name << ": first change at offset " << FirstDifference(Image(), expected);
    }
};

// Viewing is not editing: every page opened and closed leaves the image as it was, on a new
// customer, on what a device holds, on an imported file and on images with every byte at its
// limits or at random.
TEST_F(ViewingTest, EveryPageLeavesTheImageUnchanged) {
    TConfigImage fresh;
    InitConfigImage(fresh, Text(29), Text(30));
    ExpectUnchangedByViewing(fresh, "new customer");
    // A new customer needs no normalisation at all.
    EXPECT_EQ(AllowedChanges(fresh).bytes, fresh.bytes);

    TConfigImage zeros, ones;
    ones.bytes.fill(0xFF);
    ExpectUnchangedByViewing(zeros, "all bytes 0");
    ExpectUnchangedByViewing(ones, "all bytes 0xFF");

    QRandomGenerator random(20261213);
    for (int i = 0; i < 12; ++i) {
        TConfigImage image;
        for (uint8_t& byte : image.bytes)
            byte = uint8_t(random.bounded(256));
        if (i % 2) // half of them with short strings of sensible length
            for (int n = 1; n <= Image::EntryCount; ++n)
                image.bytes[TConfigImage::EntryOffset(n)] = uint8_t(random.bounded(Image::DescriptionCapacity + 1));
        ExpectUnchangedByViewing(image, "random image " + std::to_string(i));
    }

    // Imported from a file.
    TConfigImage imported;
    for (uint8_t& byte : imported.bytes)
        byte = uint8_t(random.bounded(256));
    const QString file = dir.filePath("imported.tv2");
    QString error;
    ASSERT_TRUE(WriteImageFile(file, imported, error)) << error.toStdString();
    SelectNode(PageNode::Root);
    ASSERT_TRUE(window->ImportFrom(file));
    const TConfigImage afterImport = Image();
    ViewEveryPage();
    EXPECT_EQ(Image().bytes, AllowedChanges(afterImport).bytes)
        << "imported: first change at offset " << FirstDifference(Image(), AllowedChanges(afterImport));

    // What a device holds, read with Load all.
    ASSERT_TRUE(StartSimulator());
    SelectNode(PageNode::Root);
    ASSERT_TRUE(Workspace()->LoadAll());
    const TConfigImage loaded = Image();
    ViewEveryPage();
    EXPECT_EQ(Image().bytes, AllowedChanges(loaded).bytes)
        << "from the device: first change at offset " << FirstDifference(Image(), AllowedChanges(loaded));
}
