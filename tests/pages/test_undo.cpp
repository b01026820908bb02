/*
 * Tests for the window's undo steps on the customer's configuration image. Page commits, single
 * field changes, Load all, the account form, import, the wiring wizard's OK and a page's Get each
 * become one step, and Undo and Redo restore the image byte for byte. The fixture takes the
 * TUndoSteps attached to the window and reads the QUndoStack kept for the current image, so each
 * tab has its own stack. Captions are read only after emitting the Edit menu's aboutToShow. Other
 * tests check that running transfers disable undo, that the clean state follows saves, and that
 * the tab's unsaved mark follows both.
 */
#include "PageFixture.h"

#include "CustomerAccount.h"
#include "EventsPage.h"
#include "OptionsPage.h"
#include "OutputsPage.h"
#include "OutputsRules.h"
#include "PhonebookPage.h"
#include "UndoSteps.h"
#include "WiringWizard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>

namespace {
// Copies the whole image, Image::Size bytes, so that each comparison covers every section and not
// just the field a test touched.
QByteArray Bytes(const TConfigImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), Image::Size);
}
} // namespace

class UndoTest : public PageTest {
  protected:
    TUndoSteps* steps = nullptr;
    void SetUp() override {
        PageTest::SetUp();
        // Without an undo host every later steps-> call would dereference null, so SetUp stops the
        // test here.
        steps = TUndoSteps::Of(window.get());
        ASSERT_NE(steps, nullptr);
    }
    // The stack is looked up by the current image's pointer, so switching tabs switches the stack
    // that Stack() returns.
    QUndoStack* Stack() const { return steps->StackOf(state.CurrentImage); }
    // The captions as the Edit menu shows them when it opens.
    QString UndoCaption() const {
        // The menu's aboutToShow is emitted first, so the action text is read as it stands after
        // that signal, the way a user sees it.
        emit steps->Menu()->aboutToShow();
        return steps->UndoAction()->text();
    }
    QString RedoCaption() const {
        emit steps->Menu()->aboutToShow();
        return steps->RedoAction()->text();
    }
    // Types into a field of the hosted page and leaves it.
    void Type(const char* field, const QString& text) {
        auto* edit = Find<QLineEdit>(field);
        edit->setFocus();
        // selectAll makes the typed text replace the field's contents rather than add to them, so
        // "Verdi" is the whole description.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Keys reach the window's shortcuts as on a desktop only in the active window.
    void Activate() {
        window->activateWindow();
        // Both calls plus the wait are made, because shortcut keys such as Ctrl+Z reach the window
        // only once it is really active.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void ClickRow(int entry) {
        // Entries are 1-based and top-level items 0-based, so entry 3 is item 2, clicked at the
        // centre of its rectangle.
        auto* list = Find<QTreeWidget>("ListAgenda");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(entry - 1)).center());
    }
    QString ShownTabText() const { return window->findChild<QTabBar*>("TabCust")->tabText(0); }
};

TEST_F(UndoTest, PageCommitsAreStepsUndoneAndRedoneByteForByte) {
    const QByteArray start = Bytes(Image());
    EXPECT_FALSE(steps->UndoAction()->isEnabled());
    // With an empty stack the caption is the plain Text(923) with its accelerator, and no step
    // name is attached.
    EXPECT_EQ(UndoCaption(), "&" + Text(923));

    // A page opened and closed untouched is no step.
    SelectNode(PageNode::Phonebook);
    SelectNode(PageNode::Root);
    // Opening and closing the phonebook without an edit leaves the stack empty.
    EXPECT_EQ(Stack()->count(), 0);

    // The phonebook's commit: one step named after the page.
    SelectNode(PageNode::Phonebook);
    Type("EDescrizione", "Verdi");
    SelectNode(PageNode::Outputs);
    const QByteArray afterPhonebook = Bytes(Image());
    ASSERT_NE(afterPhonebook, start);
    EXPECT_EQ(Image().EntryDescription(1), "Verdi");
    // The step's name is passed into Text(921); for the phonebook it is Text(510) filled with
    // Text(32).
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(510).arg(Text(32))));

    // What the outputs page stores when it closes is the next step.
    Image().at(Image::UsciteOffset)[0] ^= 0x01;
    // The byte is changed directly in the image while the outputs page is open; going to Root
    // closes the page, and that commit is what becomes the second step.
    SelectNode(PageNode::Root);
    const QByteArray afterOutputs = Bytes(Image());
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(926)));

    // Undo through the menu's items, as the keys do.
    steps->UndoAction()->trigger();
    EXPECT_EQ(Bytes(Image()), afterPhonebook);
    EXPECT_EQ(RedoCaption(), "&" + Text(922).arg(Text(926)));
    // Undo with no page open opens none; the workspace still shows its logo.
    EXPECT_TRUE(Workspace()->LogoShown());
    steps->UndoAction()->trigger();
    EXPECT_EQ(Bytes(Image()), start);
    EXPECT_FALSE(steps->UndoAction()->isEnabled());
    // At the bottom of the stack Undo returns false and leaves the image as it was.
    EXPECT_FALSE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), start);
    steps->RedoAction()->trigger();
    // Two Redos replay both steps in order, back to the state after the outputs commit.
    steps->RedoAction()->trigger();
    EXPECT_EQ(Bytes(Image()), afterOutputs);
    EXPECT_FALSE(steps->RedoAction()->isEnabled());

    // Undo with the phonebook open: the page comes back, reloaded from the image.
    SelectNode(PageNode::Phonebook);
    // Here Undo runs while the phonebook page is open: the page stays hosted and its fields are
    // reloaded from the restored image.
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), afterPhonebook);
    ASSERT_NE(Page<TfrmAgenda>(), nullptr);
    ASSERT_TRUE(steps->Undo());
    ASSERT_NE(Page<TfrmAgenda>(), nullptr);
    EXPECT_EQ(Find<QLineEdit>("EDescrizione")->text(), Image().EntryDescription(1));
    EXPECT_NE(Image().EntryDescription(1), "Verdi");

    // Edits still in the page are the latest step: Undo takes them back, Redo returns them.
    ASSERT_TRUE(steps->Redo());
    const QByteArray before = Bytes(Image());
    // Typing without leaving the page is already a step, the latest one on the stack.
    Type("EDescrizione", "Neri");
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), before);
    EXPECT_EQ(Find<QLineEdit>("EDescrizione")->text(), Image().EntryDescription(1));
    ASSERT_TRUE(steps->Redo());
    EXPECT_EQ(Image().EntryDescription(1), "Neri");
    // A new step drops what could be redone.
    EXPECT_FALSE(steps->RedoAction()->isEnabled());
}

TEST_F(UndoTest, LoadAllIsOneStepAndComparingIsNone) {
    TConfigImage device;
    InitConfigImage(device, "Allarme", "Guasto");
    device.SetEntryDescription(1, "Rossi");
    // The device image differs from the new customer in the phonebook, the outputs and the
    // options, so Load all changes the image.
    device.at(TConfigImage::EntryOffset(2) + Image::EntryNumber)[0] = 3;
    device.at(Image::UsciteOffset)[0] = 0x05;
    device.at(Image::OpzioniOffset)[3] = 7;
    ASSERT_TRUE(StartSimulator(&device));
    const QByteArray start = Bytes(Image());

    // Comparing only reads the device.
    window->ExecDialog = [](QDialog&) { return int(QDialog::Accepted); };
    window->CompareWithDevice();
    EXPECT_EQ(Stack()->count(), 0);

    ASSERT_TRUE(Workspace()->LoadAll());
    const QByteArray loaded = Bytes(Image());
    ASSERT_NE(loaded, start);
    // Load all writes several sections but pushes exactly one step.
    EXPECT_EQ(Stack()->count(), 1);
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(931)));

    // While a transfer runs neither item works.
    for (bool* flag : {&state.LinkBusy, &state.UiUpdating}) {
        *flag = true;
        // The caption still names the step, but the action is disabled and Undo returns false
        // without touching the image.
        EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(931)));
        EXPECT_FALSE(steps->UndoAction()->isEnabled());
        EXPECT_FALSE(steps->Undo());
        EXPECT_EQ(Bytes(Image()), loaded);
        *flag = false;
    }

    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), start);
    ASSERT_TRUE(steps->Redo());
    EXPECT_EQ(Bytes(Image()), loaded);
}

TEST_F(UndoTest, AccountFormAndImportAreStepsAndTheTabFollows) {
    const QString caption = window->TabCaption(0);
    const QByteArray start = Bytes(Image());
    bool accept = false;
    // Replaces the form's modal run: the form sets the name, then confirms or rejects it according
    // to accept, and its result is returned.
    Workspace()->RunAccountForm = [&](TfrmCustAccount& form) {
        form.ENome->setText("Bianchi");
        if (accept)
            form.Confirm();
        else
            form.reject();
        return form.result();
    };
    // When rejected, the form leaves the image as it was, so no step is pushed.
    Workspace()->CustomerData(); // cancelled: nothing changed, no step
    EXPECT_EQ(Stack()->count(), 0);
    accept = true;
    Workspace()->CustomerData();
    const QByteArray named = Bytes(Image());
    EXPECT_EQ(Image().Nome(), "Bianchi");
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(932)));

    TConfigImage other;
    InitConfigImage(other, "Allarme", "Guasto");
    other.SetNome("Imported");
    other.SetCodice("00000000FF");
    other.SetEntryNumber(5, "0212");
    const QString file = dir.filePath("other.tv2");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The raw image bytes are written as the file that ImportFrom reads back.
        out.write(reinterpret_cast<const char*>(other.data()), Image::Size);
    }
    ASSERT_TRUE(window->ImportFrom(file));
    EXPECT_EQ(Bytes(Image()), Bytes(other));
    // The import is its own step, distinct from the account form's.
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(933)));

    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), named);
    // After Undo, the tab caption is rebuilt from the restored name and code, not kept from the
    // imported customer.
    EXPECT_EQ(window->TabCaption(0), TfrmMain::CaptionFor("Bianchi", Image().Codice()));
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), start);
    EXPECT_EQ(window->TabCaption(0), caption);
    EXPECT_EQ(Workspace()->Title(), Image().Nome());
    ASSERT_TRUE(steps->Redo());
    ASSERT_TRUE(steps->Redo());
    EXPECT_EQ(Bytes(Image()), Bytes(other));
    // The captions follow a change of language, also for steps made before it.
    window->NextLanguages = {"Italiano"};
    // The language change also renames steps that already exist, so the import step's caption
    // comes out in Italian.
    window->ChangeLanguage();
    EXPECT_EQ(steps->Menu()->title(), "&Modifica");
    EXPECT_EQ(UndoCaption(), "&Annulla Importazione");
}

TEST_F(UndoTest, EveryTabHasItsOwnStepsAndCleanStateFollowsSaves) {
    int saves = 0;
    TMainHooks hooks = window->Hooks();
    // The hook counts calls and reports success, so no file is written.
    hooks.SaveCustomer = [&](const TConfigImage&, const QString&, const TSeenVersion&) { return ++saves, TSaveResult::Saved({}); };
    window->SetHooks(hooks);
    const TConfigImage* first = state.CurrentImage;
    EXPECT_TRUE(steps->IsClean(first));

    SelectNode(PageNode::Phonebook);
    Type("EDescrizione", "Verdi");
    window->SaveCustomer(); // closes the page: its step, then clean
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(Stack()->count(), 1);
    // The page's step is pushed before the save marks the stack clean, so one step exists and the
    // state is still clean.
    EXPECT_TRUE(steps->IsClean(first));
    const QByteArray saved = Bytes(Image());

    Workspace()->RunAccountForm = [](TfrmCustAccount& form) {
        form.ENome->setText("Bianchi");
        form.Confirm();
        return form.result();
    };
    Workspace()->CustomerData();
    EXPECT_FALSE(steps->IsClean(first));
    ASSERT_TRUE(steps->Undo());
    // Clean follows the stack's position: undoing back to the saved step is clean, undoing past it
    // is not, and redoing back is clean again.
    EXPECT_TRUE(steps->IsClean(first));
    EXPECT_EQ(Bytes(Image()), saved);
    ASSERT_TRUE(steps->Undo());
    EXPECT_FALSE(steps->IsClean(first));
    ASSERT_TRUE(steps->Redo());
    EXPECT_TRUE(steps->IsClean(first));

    // A second tab starts with nothing to undo; the first keeps its steps.
    window->NewCustomer();
    window->SetActiveTab(1);
    EXPECT_NE(state.CurrentImage, first);
    EXPECT_EQ(Stack()->count(), 0);
    EXPECT_FALSE(steps->UndoAction()->isEnabled());
    window->SetActiveTab(0);
    EXPECT_TRUE(steps->UndoAction()->isEnabled());
    // Undo and Redo leave both of the first tab's steps in place: the phonebook step and the
    // account step.
    EXPECT_EQ(Stack()->count(), 2);

    // A closed tab's steps go with it.
    window->SetActiveTab(1);
    const TConfigImage* second = state.CurrentImage;
    // A confirmed account form on the second tab gives that tab a step before it is closed.
    Workspace()->CustomerData();
    ASSERT_TRUE(window->CloseCustomerTab(1));
    // Closing the tab drops its stack: StackOf returns null for the closed image, while the first
    // tab's stack remains.
    EXPECT_EQ(steps->StackOf(second), nullptr);
    EXPECT_NE(steps->StackOf(first), nullptr);
}

TEST_F(UndoTest, TheWizardsOkAndAPagesGetAreStepsOfTheirOwn) {
    TConfigImage device;
    InitConfigImage(device, "Allarme", "Guasto");
    // The device's outputs byte, which the outputs page's Get later reads into the image.
    device.at(Image::UsciteOffset)[0] = 0x40;
    ASSERT_TRUE(StartSimulator(&device));

    Image().SetByte(Image::InputsOffset, 0xF0);
    // Marking the image saved makes 0xF0 the starting point, not a step.
    window->ActiveDocument()->MarkSaved(); // as loaded
    SelectNode(PageNode::Options);
    const QByteArray start = Bytes(Image());
    // What the page changed before the wizard opens is the page's own step.
    Image().SetByte(Image::InputsOffset, 0xF1);
    auto* inputs = Find<QTableWidget>("GrigliaIngressi");
    bool opened = false;
    // The zero timer is queued before the click that opens the wizard modally, so it fires inside
    // the wizard's loop; if no wizard is up it does nothing and opened stays false.
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<TfrmWizard*>(QApplication::activeModalWidget());
        if (!wizard)
            return;
        opened = true;
        QTest::mouseClick(wizard->findChild<QToolButton*>("sSpeedButton2"), Qt::LeftButton);
        QTest::mouseClick(wizard->findChild<QToolButton*>("sSpeedButton4"), Qt::LeftButton);
        QTest::mouseClick(wizard->findChild<QToolButton*>("ToolButton1"), Qt::LeftButton); // OK
    });
    QTest::mouseClick(inputs->viewport(), Qt::LeftButton, {}, inputs->visualItemRect(inputs->item(2, 1)).center());
    ASSERT_TRUE(opened);
    // The byte the wizard stored on OK, starting from the page's 0xF1.
    EXPECT_EQ(Image().InputsByte(), 0xF5);
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(934)));
    const QByteArray afterWizard = Bytes(Image());

    // The outputs page's Get; its Set changes nothing and is no step.
    SelectNode(PageNode::Outputs);
    Page<TfrmUscite>()->BtnGetClick();
    EXPECT_EQ(Image().at(Image::UsciteOffset)[0], 0x40);
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(936)));
    Page<TfrmUscite>()->BtnSetClick();
    // Three steps: the options page's own change, the wizard, and Get; Set pushes nothing because
    // the image does not change.
    EXPECT_EQ(Stack()->count(), 3);

    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), afterWizard);
    // Undoing Get leaves the outputs page open.
    ASSERT_NE(Page<TfrmUscite>(), nullptr);
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Image().InputsByte(), 0xF1);
    // With the wizard undone, the latest step is the options page's own, with a different name.
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(928)));
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), start);
}

TEST_F(UndoTest, TheKeysUndoAndRedoWithoutTheMenuEverShown) {
    // Shortcut keys work only in the active window, which this test needs because it never opens
    // the menu.
    Activate();
    const QByteArray start = Bytes(Image());
    SelectNode(PageNode::Phonebook);
    Type("EDescrizione", "Verdi");
    // Moving to another page while the change is the latest step.
    SelectNode(PageNode::Outputs);
    const QByteArray typed = Bytes(Image());
    ASSERT_NE(typed, start);

    QTreeWidget* tree = Workspace()->Tree();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Bytes(Image()), start);
    // Ctrl+Shift+Z is the redo key here.
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Bytes(Image()), typed);

    // A field that holds nothing typed of its own passes the keys on to the window's steps.
    SelectNode(PageNode::Phonebook);
    auto* number = Find<QLineEdit>("ENumero");
    number->setFocus();
    // ENumero holds nothing typed of its own, so Ctrl+Z undoes the window's step, and the
    // description field is reloaded from the image.
    QTest::keyClick(number, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Bytes(Image()), start);
    EXPECT_EQ(Find<QLineEdit>("EDescrizione")->text(), Image().EntryDescription(1));
}

TEST_F(UndoTest, EveryFieldChangeIsAStepOfItsOwnAndTypingInOneFieldIsOne) {
    Activate();
    Image().SetEntryNumber(3, "0212");
    // Entry 3's number is the saved starting point, not a step.
    window->ActiveDocument()->MarkSaved(); // as loaded
    SelectNode(PageNode::Phonebook);
    auto* page = Page<TfrmAgenda>();
    ClickRow(3);
    const QByteArray start = Bytes(Image());
    const QString number = Image().EntryNumber(3);

    // Five keystrokes in one field merge into a single step.
    Type("EDescrizione", "Verdi"); // five keys, one step
    auto* numberField = Find<QLineEdit>("ENumero");
    numberField->setFocus();
    numberField->selectAll();
    // Erasing the whole number with one key is the second step; clicking the radio button makes
    // the third.
    QTest::keyClick(numberField, Qt::Key_Backspace); // the number erased
    const QByteArray erased = Bytes(Image());
    auto* voice = Find<QRadioButton>("rbTipo1");
    ASSERT_FALSE(voice->isChecked());
    QTest::mouseClick(voice, Qt::LeftButton); // the type
    EXPECT_EQ(Stack()->count(), 3);
    EXPECT_EQ(Image().EntryType(3), Image::TypeVoice);
    // The latest step is named with Text(37) instead of Text(32) as in the description's step.
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(510).arg(Text(37))));

    // Each Undo takes back one change, on the page as it stands: the same row, the fields
    // showing the image.
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), erased);
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Image().EntryNumber(3), number);
    EXPECT_EQ(Image().EntryDescription(3), "Verdi");
    EXPECT_EQ(Page<TfrmAgenda>(), page);
    // Undo reloads the page in place: the same page object, row 3 still selected.
    EXPECT_EQ(page->SelectedEntries(), std::vector<int>{3});
    EXPECT_EQ(numberField->text(), number);
    EXPECT_EQ(Find<QLineEdit>("EDescrizione")->text(), "Verdi");
    EXPECT_EQ(UndoCaption(), "&" + Text(921).arg(Text(510).arg(Text(32))));
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(Image()), start);
    // After three Undos the stack is at its bottom and the call returns false.
    EXPECT_FALSE(steps->Undo());

    // What is typed after an undo is a new step; typed and typed back is none.
    ASSERT_TRUE(steps->Redo());
    numberField->setFocus();
    // The cursor moves to the end without selecting, so the 5 is appended to the number.
    numberField->end(false);
    const QByteArray before = Bytes(Image());
    QTest::keyClick(numberField, Qt::Key_5);
    EXPECT_EQ(Image().EntryNumber(3), number + "5");
    // After the redo of the description step, a new edit drops the two redoable steps, leaving
    // that step plus the new one.
    EXPECT_EQ(Stack()->count(), 2); // the steps that could be redone are gone
    QTest::keyClick(numberField, Qt::Key_Backspace);
    EXPECT_EQ(Bytes(Image()), before);
    // Typing the number back to what it was removes the step; the stack keeps only the description
    // step, and the stack's position is just after it.
    EXPECT_EQ(Stack()->count(), 1);
    EXPECT_EQ(Stack()->index(), 1);
}

TEST_F(UndoTest, ATickACellAndASpinBoxAreOneStepEachUndoneInPlace) {
    Activate();
    struct Case {
        int node;
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {PageNode::Outputs, "output polarity",
         [&] {
             auto* grid = Find<QTableWidget>("GridUscite");
             const QPoint at = grid->visualItemRect(grid->item(0, OutputsGrid::ColPolarity)).center();
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
         }},
        {PageNode::Events, "phone mark",
         [&] {
             QTableWidget* grid = Page<TfrmEventi>()->Grid();
             // The press and release on the phone mark cell make the change.
             const QPoint at = grid->visualRect(grid->model()->index(0, TfrmEventi::ColPhone1 + 2)).center();
             QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
         }},
        {PageNode::Events, "Contact-ID cell, typed and left",
         [&] {
             QTableWidget* grid = Page<TfrmEventi>()->Grid();
             const QModelIndex cell = grid->model()->index(0, TfrmEventi::ColContactId);
             grid->setCurrentIndex(cell);
             grid->edit(cell);
             Settle();
             // The in-place editor that edit() opened inside the grid's viewport.
             auto* editor = grid->viewport()->findChild<QLineEdit*>();
             ASSERT_NE(editor, nullptr);
             editor->selectAll();
             QTest::keyClicks(editor, "12");
             // Moving the current index off the cell closes the editor and commits the typed code.
             grid->setCurrentIndex(grid->model()->index(0, TfrmEventi::ColSia)); // leaves the cell
             Settle();
         }},
        {PageNode::Options, "switch",
         [&] { QTest::mouseClick(Find<QCheckBox>("CBVivaVoce"), Qt::LeftButton); }},
        {PageNode::Options, "spin box, two arrows",
         [&] {
             auto* spin = Find<QSpinBox>("SETentativi");
             spin->setFocus();
             QTest::keyClick(spin, Qt::Key_Up);
             // Two arrow presses on the spin box are asserted below as one step.
             QTest::keyClick(spin, Qt::Key_Up);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectNode(c.node);
        const TPageForm* page = Workspace()->CurrentPage();
        const QByteArray before = Bytes(Image());
        const int count = Stack()->count();
        c.change();
        const QByteArray after = Bytes(Image());
        EXPECT_NE(after, before);
        EXPECT_EQ(Stack()->count(), count + 1);
        ASSERT_TRUE(steps->Undo());
        EXPECT_EQ(Bytes(Image()), before);
        // Undo keeps the same page hosted instead of reopening it.
        EXPECT_EQ(Workspace()->CurrentPage(), page);
        ASSERT_TRUE(steps->Redo());
        EXPECT_EQ(Bytes(Image()), after);
        SelectNode(PageNode::Root);
        // The change was already a step, so closing the page pushes no other step and does not
        // alter the image.
        EXPECT_EQ(Bytes(Image()), after); // closing the page adds nothing
    }
}

TEST_F(UndoTest, TheUnsavedMarkComesWithTheFirstChangeAndGoesWithItsUndo) {
    const QString clean = ShownTabText();
    SelectNode(PageNode::Phonebook);
    EXPECT_EQ(ShownTabText(), clean);
    Type("EDescrizione", "V");
    // At once, still on the page.
    ASSERT_NE(Page<TfrmAgenda>(), nullptr);
    // The mark appears after the first keystroke while the page is still open, before any commit.
    EXPECT_EQ(ShownTabText(), clean + " *");
    EXPECT_TRUE(window->isWindowModified());
    // Undoing the only change clears both the tab's mark and the window's modified flag.
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(ShownTabText(), clean);
    EXPECT_FALSE(window->isWindowModified());
    ASSERT_TRUE(steps->Redo());
    EXPECT_EQ(ShownTabText(), clean + " *");
}

TEST_F(UndoTest, TheUnsavedMarkFollowsUndoPastASaveAndRedoBackToIt) {
    TMainHooks hooks = window->Hooks();
    hooks.SaveCustomer = [](const TConfigImage&, const QString&, const TSeenVersion&) { return TSaveResult::Saved({}); };
    window->SetHooks(hooks);
    const QString clean = ShownTabText();
    SelectNode(PageNode::Phonebook);
    Type("EDescrizione", "V");
    window->SaveCustomer();
    EXPECT_EQ(ShownTabText(), clean);
    // Undoing past the save makes the tab unsaved again; Redo back to the saved step clears the
    // mark.
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(ShownTabText(), clean + " *");
    EXPECT_TRUE(window->isWindowModified());
    ASSERT_TRUE(steps->Redo());
    EXPECT_EQ(ShownTabText(), clean);
    EXPECT_FALSE(window->isWindowModified());
}
