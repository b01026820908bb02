/*
 * Tests the phonebook page and its row colours: the eight-row list of entries, the description,
 * number, code and protocol fields that edit every selected row together, the type radio buttons
 * that enable or disable protocol and code, and the Get and Set tools that move entries between
 * the image and the simulated device. The PhonebookPageTest fixture opens the page and keeps
 * pointers to its widgets, so Open must run before any of its helpers. Typed values reach the
 * image as they are typed or when the selection or the page is left, and the tests check both the
 * list cells and the image bytes.
 */
#include "PageFixture.h"
#include "../common/ImageBytes.h"

#include "FieldEdit.h"

#include "PhonebookPage.h"
#include "PhonebookRules.h"
#include "RowColours.h"
#include "TextCodec.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

using namespace Phonebook;

using namespace ImageBytes;

namespace {
// Every control of a page carries an accessible name.
void ExpectAccessibleNames(QWidget* page) {
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
        // Only widgets with an object name of their own are checked; header views and widgets
        // named with "qt_" are left out.
        if (control && !qobject_cast<QHeaderView*>(w) && !w->objectName().isEmpty() &&
            !w->objectName().startsWith("qt_")) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
}
} // namespace

TEST(RowColours, PhonebookRowsByType) {
    // Type 0 is grey and not bold, type 1 navy; every other tested type, up to 255, is bold green.
    EXPECT_EQ(RowStyle(0).Colour, QColor(65, 65, 65));
    EXPECT_FALSE(RowStyle(0).Bold);
    EXPECT_EQ(RowStyle(1).Colour, QColor(0, 0, 128));
    for (uint8_t type : {2, 5, 9, 10, 255}) {
        EXPECT_EQ(RowStyle(type).Colour, QColor(0, 128, 0)) << int(type);
        EXPECT_TRUE(RowStyle(type).Bold) << int(type);
    }
}

class PhonebookPageTest : public PageTest {
  protected:
    // Null until Open runs; each test seeds the image before Open so the page loads the seeded
    // entries.
    TfrmAgenda* page = nullptr;
    QTreeWidget* list = nullptr;
    QLineEdit *description = nullptr, *number = nullptr, *code = nullptr;
    QComboBox* protocol = nullptr;

    void Open() {
        SelectNode(PageNode::Phonebook);
        page = Page<TfrmAgenda>();
        ASSERT_NE(page, nullptr);
        list = Find<QTreeWidget>("ListAgenda");
        description = Find<QLineEdit>("EDescrizione");
        number = Find<QLineEdit>("ENumero");
        code = Find<QLineEdit>("ECustCode");
        protocol = Find<QComboBox>("CBProt");
    }
    // A click on list row n (1..8), with Ctrl to add it to the selection.
    void ClickRow(int n, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Rows are numbered from 1 as on screen, while topLevelItem counts from 0.
        const QRect rect = list->visualItemRect(list->topLevelItem(n - 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    QString Cell(int n, int column) const { return list->topLevelItem(n - 1)->text(column); }
    QRadioButton* TypeItem(int i) const {
        return Find<QRadioButton>(QStringLiteral("rbTipo%1").arg(i).toLatin1());
    }
    void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        // selectAll makes the typed text replace the field's content instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
};

TEST_F(PhonebookPageTest, OpensWithRowOneAndEditsSeveralRowsTogether) {
    // Rows 2 and 3 get different descriptions but the same number, so a joint selection shows the
    // description empty and the number filled.
    Image().SetEntryDescription(2, "Rossi");
    Image().SetEntryDescription(3, "Bianchi");
    Image().SetEntryNumber(2, "0212");
    Image().SetEntryNumber(3, "0212");
    Open();
    ASSERT_EQ(list->topLevelItemCount(), 8);
    // The page opens with row 1 selected and loaded, type radio 0 checked and the protocol
    // disabled.
    EXPECT_EQ(page->SelectedEntries(), std::vector<int>{1});
    EXPECT_EQ(description->text(), Image().EntryDescription(1));
    EXPECT_TRUE(TypeItem(0)->isChecked());
    EXPECT_FALSE(protocol->isEnabled());

    ClickRow(2);
    ClickRow(3, Qt::ControlModifier);
    EXPECT_EQ(page->SelectedEntries(), (std::vector<int>{2, 3}));
    EXPECT_EQ(description->text(), "");
    EXPECT_EQ(number->text(), "0212");

    // Leaving the selection with the empty description keeps both descriptions.
    ClickRow(1);
    // The description field was left untouched, so its empty text is written to neither row.
    EXPECT_EQ(Image().EntryDescription(2), "Rossi");
    EXPECT_EQ(Image().EntryDescription(3), "Bianchi");

    // Typing shows in every selected row at once, and is in the image at once.
    ClickRow(2);
    ClickRow(3, Qt::ControlModifier);
    Type(description, "Verdi");
    EXPECT_EQ(Cell(2, 1), "Verdi");
    EXPECT_EQ(Cell(3, 1), "Verdi");
    EXPECT_EQ(Image().EntryDescription(2), "Verdi");
    ClickRow(4);
    EXPECT_EQ(Image().EntryDescription(2), "Verdi");
    EXPECT_EQ(Image().EntryDescription(3), "Verdi");
    // The number, never edited, keeps its shared value.
    EXPECT_EQ(Image().EntryNumber(3), "0212");
    // UiUpdating is false again after the loading and writing above.
    EXPECT_FALSE(state.UiUpdating);
}

TEST_F(PhonebookPageTest, NumberFieldTakesDigitsAndCommasOnlyTypedOrPasted) {
    Open();
    // Letters and the minus are refused as typed: "0a2,-1" goes in as "02,1".
    Type(number, "0a2,-1");
    EXPECT_EQ(number->text(), "02,1");
    EXPECT_EQ(Cell(1, 2), "02,1");

    number->clear();
    QApplication::clipboard()->setText("+39 (02) 555-12x");
    number->paste();
    // A paste keeps digits and commas only: "+39 (02) 555-12x" gives "390255512".
    EXPECT_EQ(number->text(), "390255512");

    // No more than 20 characters go in: a key that finds the field full is refused, a paste
    // keeps the digits that fit.
    number->setText("12345678901234567890");
    // With the cursor at the start and the field full, the key is refused rather than pushing the
    // last digit out.
    number->home(false);
    QTest::keyClicks(number, "7");
    EXPECT_EQ(number->text(), "12345678901234567890");
    number->clear();
    QApplication::clipboard()->setText("1234567890 1234567890 1");
    number->paste();
    // The paste holds 21 digits; the first 20 are kept.
    EXPECT_EQ(number->text(), "12345678901234567890");

    Type(number, "02,1");
    page->Selezionatutto1Click(); // commits into row 1
    QByteArray expected("\x00\x02\x0A\x01", 4);
    expected += QByteArray(16, char(0xFF));
    // Twenty bytes per number: each digit as its value, the comma as 0x0A, and 0xFF in every
    // unused byte.
    EXPECT_EQ(NumberBytes(Image(), 1), expected);
}

// The number field says which characters a number takes: its hint, and a note under it (and
// in the status bar) naming what a typed key or a paste left out.
TEST_F(PhonebookPageTest, ANumberSaysWhichCharactersItTakes) {
    Open();
    // Returns "(no note)" when the label is missing or hidden, so a missing note fails as a text
    // mismatch.
    auto note = [this] {
        auto* label = Find<QLabel>("ENumeroNote");
        return label && label->isVisible() ? label->text() : QStringLiteral("(no note)");
    };
    auto quoted = [this](const QString& c) { return Text(491).arg(c); };
    EXPECT_EQ(number->toolTip(), Text(495));

    // Keys typed one after another add up in the note.
    Type(number, "+");
    EXPECT_EQ(number->text(), "");
    // A refused "+" leaves the field empty, the note names it and the status bar shows the same
    // text.
    EXPECT_EQ(note().toStdString(), Text(494).arg(quoted("+")).toStdString());
    EXPECT_EQ(window->statusBar()->currentMessage(), note());
    QTest::keyClicks(number, "39 ");
    // In "39 " only the space is refused; it is added after the "+", named by Text(498).
    EXPECT_EQ(note().toStdString(), Text(494).arg(quoted("+") + ", " + Text(498)).toStdString());
    EXPECT_EQ(number->text(), "39");

    // A paste speaks for itself.

    number->selectAll();
    QApplication::clipboard()->setText("+39 (02) 555-12*#");
    QTest::keySequence(number, QKeySequence::Paste);
    EXPECT_EQ(number->text(), "390255512");
    // A paste replaces the earlier note and names each refused character once, in the order first
    // met: +, space, (, ), -, * and #.
    EXPECT_EQ(note().toStdString(), Text(494)
                                        .arg(QStringList{quoted("+"), Text(498), quoted("("), quoted(")"),
                                                         quoted("-"), quoted("*"), quoted("#")}
                                                 .join(", "))
                                        .toStdString());
    number->selectAll();
    QApplication::clipboard()->setText(QString(25, '7'));
    QTest::keySequence(number, QKeySequence::Paste);
    EXPECT_EQ(number->text(), QString(20, '7'));
    // 25 sevens with room for 20: Text(492) gets the 5 left out and the limit 20.
    EXPECT_EQ(note().toStdString(), Text(492).arg(5).arg(20).toStdString());
    EXPECT_EQ(Cell(1, 2), QString(20, '7'));
}

TEST_F(PhonebookPageTest, TypeAndProtocolRulesDriveTheCodeField) {
    // Entry 5 gets type 5 for the load check at the end.
    Image().SetEntryType(5, 5);
    Open();
    QTest::mouseClick(TypeItem(2), Qt::LeftButton);
    // Choosing radio 2 enables protocol and code, starting on CESA.
    EXPECT_EQ(protocol->currentText(), "CESA");
    EXPECT_TRUE(protocol->isEnabled());
    EXPECT_TRUE(code->isEnabled());

    code->setText("12");
    protocol->setCurrentIndex(CesaProtocol);
    // setCurrentIndex does not emit activated, so the signal is sent by hand as a user's choice
    // would send it.
    emit protocol->activated(CesaProtocol);
    // CESA takes five characters, so "12" is padded on the right to "12000".
    EXPECT_EQ(code->text(), "12000");
    EXPECT_EQ(static_cast<TFieldEdit*>(code)->Capacity(), 5);
    emit protocol->activated(7); // SIA
    // SIA takes four, so the code becomes "1200".
    EXPECT_EQ(code->text(), "1200");
    EXPECT_EQ(static_cast<TFieldEdit*>(code)->Capacity(), 4);
    code->setText(" 12 ");
    code->setFocus();
    // The surrounding spaces are gone once the field takes focus.
    EXPECT_EQ(code->text(), "12");

    QTest::mouseClick(TypeItem(1), Qt::LeftButton);
    // The voice type clears the protocol to no item and disables both fields.
    EXPECT_EQ(protocol->currentIndex(), -1);
    EXPECT_FALSE(protocol->isEnabled());
    EXPECT_FALSE(code->isEnabled());

    // A type 5 entry loads as monitoring with its protocol.
    ClickRow(5);
    EXPECT_TRUE(TypeItem(2)->isChecked());
    // Type byte 5 loads as radio 2 with this protocol chosen.
    EXPECT_EQ(protocol->currentText(), "ADEMCO Silent Knight 14");
    EXPECT_EQ(Image().EntryType(1), 1); // row 1 took the voice type at the click
}

TEST_F(PhonebookPageTest, SelectAllAndInvertSelection) {
    Open();
    page->Selezionatutto1Click();
    EXPECT_EQ(page->SelectedEntries().size(), 8u);
    EXPECT_EQ(list->selectedItems().size(), 8);
    page->Invertiselezione1Click();
    // Inverting all eight would leave none selected; the page falls back to row 1.
    EXPECT_EQ(page->SelectedEntries(), std::vector<int>{1});
    ClickRow(2);
    ClickRow(4, Qt::ControlModifier);
    page->Invertiselezione1Click();
    // Rows 2 and 4 inverted give the other six.
    EXPECT_EQ(page->SelectedEntries(), (std::vector<int>{1, 3, 5, 6, 7, 8}));
    EXPECT_EQ(list->selectedItems().size(), 6);
    EXPECT_FALSE(state.UiUpdating);
}

TEST_F(PhonebookPageTest, TypedValuesReachTheImageWhenThePageCloses) {
    UnplugDevice();
    TMainHooks hooks;
    // The save hook reports success without writing anything, so the save path runs to its end.
    hooks.SaveCustomer = [](const TConfigImage&, const QString&, const TSeenVersion&) { return TSaveResult::Saved({}); };
    window->SetHooks(hooks);
    struct Case {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"tree node", [&] { SelectNode(PageNode::Events); }},
        {"send all", [&] { Workspace()->SendAll(); }},
        {"save", [&] { window->SaveCustomer(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        Open();
        // The counter gives each case its own description and number, so a value left by an
        // earlier case cannot pass a later one.
        const QString text = QStringLiteral("Caserma %1").arg(++n);
        Type(description, text);
        Type(number, QString::number(110 + n));
        c.leave();
        Settle();
        EXPECT_EQ(Image().EntryDescription(1), text) << c.name;
        EXPECT_EQ(Image().EntryNumber(1), QString::number(110 + n)) << c.name;
    }
}

TEST_F(PhonebookPageTest, SetWritesTheSelectedEntriesAndGetShowsTheDevice) {
    MarkHighEntries(Image());
    TConfigImage device = NewImage();
    ASSERT_TRUE(StartSimulator(&device));
    // A copy taken before any edit, so the range DeviceBytes reads for 9..32 can be compared after
    // Set.
    const TConfigImage before = Image();
    Open();
    ClickRow(2);
    ClickRow(3, Qt::ControlModifier);
    Type(description, "Vigili");
    Type(number, "0,115");
    // A real mouse click on BtnSet, so the header's tool runs as it would for a user.
    QTest::mouseClick(Find<QToolButton>("BtnSet"), Qt::LeftButton);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_FALSE(state.LinkBusy);
    for (int n : {2, 3}) {
        EXPECT_EQ(Image().EntryDescription(n), "Vigili");
        EXPECT_EQ(Image().EntryNumber(n), "0,115");
    }
    EXPECT_EQ(DeviceBytes(Image(), 9, 32), DeviceBytes(before, 9, 32));
    const TConfigImage dumped = StopSimulatorAndDump();
    EXPECT_EQ(dumped.EntryNumber(2), "0,115");
    EXPECT_EQ(dumped.EntryNumber(3), "0,115");
    // After Set the device holds the same bytes as the image over 1..32.
    EXPECT_EQ(DeviceBytes(dumped, 1, 32), DeviceBytes(Image(), 1, 32));

    // The device changes; Get brings all 32 entries and the list and fields show them.
    device = NewImage();
    device.SetEntryNumber(2, "0612");
    device.SetEntryType(2, 5);
    // Entry 20 lies beyond the list's eight rows, so matching it shows Get reads every entry, not
    // only the shown ones.
    device.SetEntryNumber(20, "99");
    ASSERT_TRUE(StartSimulator(&device));
    QTest::mouseClick(Find<QToolButton>("BtnGet"), Qt::LeftButton);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(DeviceBytes(Image(), 1, 32), DeviceBytes(device, 1, 32));
    EXPECT_EQ(Cell(2, 2), "0612");
    // The selection of rows 2 and 3 survives Get.
    EXPECT_EQ(page->SelectedEntries(), (std::vector<int>{2, 3}));
    EXPECT_EQ(list->selectedItems().size(), 2);
    EXPECT_EQ(number->text(), ""); // the two rows' numbers differ now
    EXPECT_FALSE(state.LinkBusy);
    EXPECT_FALSE(state.UiUpdating);
}

TEST_F(PhonebookPageTest, GetWithoutADeviceShowsTheMessageAndRefillsTheList) {
    UnplugDevice();
    Open();
    Type(description, "Scritto");
    // The cell is changed without touching the image, so only a refill from the image can restore
    // it.
    list->topLevelItem(4)->setText(1, "not from the image");
    QTest::mouseClick(Find<QToolButton>("BtnGet"), Qt::LeftButton);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(623))) << ui.messages[0].toStdString();
    EXPECT_TRUE(ui.messages[0].contains(Text(87))) << ui.messages[0].toStdString();
    // After the failed Get the list is refilled from the image.
    EXPECT_EQ(Cell(5, 1), Image().EntryDescription(5));
    EXPECT_FALSE(state.LinkBusy);
}

TEST_F(PhonebookPageTest, RowsAndLegendShowTheirColoursOnScreen) {
    // Rows 1..3 get types 0, 1 and 5, one for each colour.
    Image().SetEntryType(1, 0);
    Image().SetEntryType(2, 1);
    Image().SetEntryType(3, 5);
    Open();
    // Row 8 takes the selection, so rows 1..3 are drawn without highlight.
    ClickRow(8); // rows 1..3 unselected, drawn in their own colours
    Settle();
    const QImage shot = list->viewport()->grab().toImage();
    // Scans every pixel of the row's rect, since the coloured text covers only some of them.
    auto rowHas = [&](int n, const QColor& colour) {
        const QRect rect = list->visualItemRect(list->topLevelItem(n - 1));
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (shot.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    const QColor grey(65, 65, 65), navy(0, 0, 128), green(0, 128, 0);
    EXPECT_TRUE(rowHas(1, grey));
    EXPECT_FALSE(rowHas(1, navy) || rowHas(1, green));
    EXPECT_TRUE(rowHas(2, navy));
    EXPECT_FALSE(rowHas(2, green));
    EXPECT_TRUE(rowHas(3, green));
    EXPECT_FALSE(rowHas(3, navy));

    // The legend's swatches, in the same colours; the first is the description field's.
    EXPECT_EQ(description->palette().color(QPalette::Text), grey);
    const std::pair<const char*, QColor> swatches[] = {
        {"shpNullo", grey}, {"shpVocale", navy}, {"shpTelevigilanza", green}};
    for (const auto& [name, colour] : swatches) {
        QWidget* swatch = Find<QWidget>(name);
        ASSERT_NE(swatch, nullptr);
        const QImage s = swatch->grab().toImage();
        // Each swatch's centre pixel shows its fill colour.
        EXPECT_EQ(s.pixelColor(s.width() / 2, s.height() / 2), colour) << name;
    }
}

TEST_F(PageTest, PhonebookAndEventsPagesNameEveryControl) {
    for (int node : {PageNode::Phonebook, PageNode::Events}) {
        SelectNode(node);
        ASSERT_NE(Workspace()->CurrentPage(), nullptr);
        ExpectAccessibleNames(Workspace()->CurrentPage());
    }
}
