/*
 * Tests drive the events page through its grid and check what each action writes into the image.
 * Covered are RowColour's per-event colours, phone presses and header clicks that change each
 * event's numbers byte, blocked inputs greying rows, filtered and padded code cells, chained
 * message drop-downs, and Set and Get against a simulator. EventsPageTest opens the page with
 * SelectNode and Page<TfrmEventi>; its helpers take 1-based event numbers and turn them into
 * 0-based rows. Tests change Image() before Open so the grid loads from it. Phone presses reach
 * the image at once, while typed and chosen cells reach it only when committed: leaving the cell,
 * CommitGrid, another node, or Set and Get.
 */
#include "PageFixture.h"
#include "../common/ImageBytes.h"

#include "EventsPage.h"
#include "EventsRules.h"
#include "FieldEdit.h"
#include "RowColours.h"
#include "Transfers.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Events;

using namespace ImageBytes;

namespace {
// The mark image's stroke colour.
const QColor kMark(0x14, 0x6e, 0x28);
} // namespace

// Each listed event has a colour for its unblocked row, and a blocked row is grey 192 for every
// event.
TEST(RowColours, EventRowsByNumberAndBlock) {
    // Events in one pair share a colour: 1 and 7 take the same pink, 2 and 14 the same green, 9
    // and 13 the same yellow, and 15 its own.
    const std::pair<int, QColor> rows[] = {{1, QColor(255, 220, 215)}, {7, QColor(255, 220, 215)},
                                           {2, QColor(230, 255, 215)}, {14, QColor(230, 255, 215)},
                                           {9, QColor(255, 243, 203)}, {13, QColor(255, 243, 203)},
                                           {15, QColor(255, 192, 185)}};
    for (const auto& [event, colour] : rows) {
        EXPECT_EQ(RowColour(event, false), colour) << event;
        EXPECT_EQ(RowColour(event, true), QColor(192, 192, 192)) << event;
    }
}

// Fixture for the events grid. Open must run before any helper, because they all use grid.
class EventsPageTest : public PageTest {
  protected:
    // Both pointers stay null until Open sets them, and Open sets them again after each reselect.
    TfrmEventi* page = nullptr;
    QTableWidget* grid = nullptr;

    // A failed ASSERT here returns from Open only, so the calling test continues with whatever was
    // set.
    void Open() {
        SelectNode(PageNode::Events);
        page = Page<TfrmEventi>();
        ASSERT_NE(page, nullptr);
        grid = page->Grid();
        // The grid is checked by object name because test_grid_keys.cpp finds the same grid by
        // this name.
        ASSERT_EQ(grid->objectName(), "GrigliaEventi");
    }
    // Event numbers start at 1 and rows at 0, so event 1 is row 0.
    QModelIndex Cell(int event, int column) const { return grid->model()->index(event - 1, column); }
    QString CellText(int event, int column) const { return grid->item(event - 1, column)->text(); }
    void PressPhone(int event, int entry) {
        // Phone entry n sits in column ColPhone1 + n - 1, so entry 3 is ColPhone1 + 2. The press
        // lands on the cell's centre in viewport coordinates.
        const QPoint at = grid->visualRect(Cell(event, TfrmEventi::ColPhone1 + entry - 1)).center();
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    }
    // Clicks the header section of the entry's column, 10 pixels in from its left edge and 8
    // pixels above the bottom given by HeaderHeight.
    void ClickHeader(int entry) {
        QHeaderView* header = grid->horizontalHeader();
        const int column = TfrmEventi::ColPhone1 + entry - 1;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, TfrmEventi::HeaderHeight - 8));
    }
    // Opens the cell's editor, as entering the cell does.
    template <typename T> T* Edit(int event, int column) {
        // Making the cell current first mirrors entering it, before the editor is opened.
        grid->setCurrentIndex(Cell(event, column));
        grid->edit(Cell(event, column));
        Settle(); // a closed editor goes
        // Returns null when no editor of type T opened, which tests use to show a cell is not
        // editable.
        return grid->viewport()->findChild<T*>();
    }
    // Picks an item in the cell's drop-down. activated is emitted by hand because setCurrentIndex
    // alone does not emit it in Qt.
    void Choose(int event, int column, int item) {
        auto* combo = Edit<QComboBox>(event, column);
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(item);
        emit combo->activated(item);
        Settle();
    }
    bool Editable(int event, int column) const {
        return grid->item(event - 1, column)->flags() & Qt::ItemIsEditable;
    }
    bool Selectable(int event, int column) const {
        return grid->item(event - 1, column)->flags() & Qt::ItemIsSelectable;
    }
};

// Entry 3 gets a description for the tooltip, and record 16 starts with bit 0x04 so the header
// clicks can act on it.
TEST_F(EventsPageTest, GridShowsTheEventsAndPhonePressesAndHeaderClicksChangeTheImageAtOnce) {
    Image().SetEntryDescription(3, "Vigili");
    // Record 16 has no grid row, since the grid shows 15 events, but header clicks still change
    // it.
    Image().SetEventNumbers(16, 0x04);
    Open();
    EXPECT_EQ(grid->rowCount(), 15);
    EXPECT_EQ(grid->columnCount(), 15);
    EXPECT_EQ(grid->columnWidth(1), 200);
    EXPECT_EQ(grid->rowHeight(0), 22);
    EXPECT_EQ(CellText(1, 0), "1");
    EXPECT_EQ(CellText(1, 1), Text(58));
    EXPECT_EQ(CellText(15, 1), Text(72));
    // The header of column 12 carries an entry label with the entry number appended.
    EXPECT_EQ(grid->horizontalHeaderItem(12)->text(), Text(77) + "1");
    EXPECT_EQ(CellText(1, TfrmEventi::ColContactId), "6AA");
    EXPECT_EQ(CellText(1, TfrmEventi::ColSia), "UX");
    // A phone cell's tooltip is the description of its entry, set above for entry 3.
    EXPECT_EQ(grid->item(0, TfrmEventi::ColPhone1 + 2)->toolTip(), "Vigili");

    // A press flips bit n-1 of the event's numbers: entry 3 gives 0x04, a second press clears it,
    // and entry 8 gives 0x80.
    PressPhone(1, 3);
    EXPECT_EQ(Image().EventNumbers(1), 0x04u);
    PressPhone(1, 3);
    EXPECT_EQ(Image().EventNumbers(1), 0x00u);
    PressPhone(5, 8);
    EXPECT_EQ(Image().EventNumbers(5), 0x80u);

    // Clicking entry 3's header gives events 1 and 5 bit 0x04 (0x00 to 0x04, 0x80 to 0x84) and
    // clears it from record 16. The next click on entry 2 leaves record 16 holding only 0x02.
    ClickHeader(3);
    EXPECT_EQ(Image().EventNumbers(1), 0x04u);
    EXPECT_EQ(Image().EventNumbers(5), 0x84u);
    EXPECT_EQ(Image().EventNumbers(16), 0x00u); // record 16 had entry 3
    ClickHeader(2);
    EXPECT_EQ(Image().EventNumbers(16), 0x02u);
    // Presses and header clicks edit the image only; they never occupy the link.
    EXPECT_FALSE(state.LinkBusy);
}

// Inputs byte 0x20 is expected to block the rows of events 3 and 4, and their bits are set so
// their marks can be checked.
TEST_F(EventsPageTest, BlockedInputGreysItsRowsAndHidesTheirMarksUntilCleared) {
    Image().SetEventNumbers(3, 0x05);
    Image().SetEventNumbers(4, 0x02);
    Image().SetByte(Image::InputsOffset, 0x20); // input 2 blocked
    Open();
    for (int event : {3, 4})
        for (int column = 0; column < TfrmEventi::ColumnCount; ++column) {
            EXPECT_EQ(grid->item(event - 1, column)->background().color(), QColor(192, 192, 192))
                << event << column;
            EXPECT_FALSE(Selectable(event, column)) << event << column;
            EXPECT_FALSE(Editable(event, column)) << event << column;
        }
    // Unblocked rows keep their code and message cells editable.
    EXPECT_TRUE(Editable(2, TfrmEventi::ColContactId));
    EXPECT_TRUE(Editable(5, TfrmEventi::ColMessage1));
    // Phone cells are not selectable even in unblocked rows.
    EXPECT_FALSE(Selectable(5, TfrmEventi::ColPhone1));

    // A press still inverts the bit of a blocked row.
    PressPhone(3, 2);
    // The press still flips bit 0x02, so 0x05 becomes 0x07.
    EXPECT_EQ(Image().EventNumbers(3), 0x07u);
    // Settle lets the repaint happen before the viewport is grabbed.
    Settle();
    // A mark counts as shown when any pixel in the phone cell has exactly the kMark colour.
    auto markIn = [&](int event, int entry) {
        const QImage shot = grid->viewport()->grab().toImage();
        const QRect rect = grid->visualRect(Cell(event, TfrmEventi::ColPhone1 + entry - 1));
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (shot.pixelColor(x, y) == kMark)
                    return true;
        return false;
    };
    // Event 3 has bit 0x01 and event 4 has bit 0x02 set, yet neither mark is drawn while blocked.
    EXPECT_FALSE(markIn(3, 1));
    EXPECT_FALSE(markIn(4, 2));

    // The block is cleared (another page changed it): the marks come back unchanged.
    SelectNode(PageNode::Phonebook);
    // The byte is changed while the page is not shown, so reopening reads the new value.
    Image().SetByte(Image::InputsOffset, 0x00);
    Open();
    // Blocking left the numbers bytes untouched, so 0x07 and 0x02 come back.
    EXPECT_EQ(Image().EventNumbers(3), 0x07u);
    EXPECT_EQ(Image().EventNumbers(4), 0x02u);
    // Marks follow the bits: 0x07 marks entries 1 to 3, and 0x02 marks entry 2 only.
    EXPECT_TRUE(markIn(3, 1));
    EXPECT_TRUE(markIn(3, 2));
    EXPECT_TRUE(markIn(3, 3));
    EXPECT_TRUE(markIn(4, 2));
    EXPECT_FALSE(markIn(4, 1));
    EXPECT_TRUE(Editable(3, TfrmEventi::ColSia));
}

TEST_F(EventsPageTest, CodeCellsTakeFilteredTextAndArePaddedOnLeaving) {
    Open();
    // The contact-id editor turns a typed "0" into "A" and refuses "x".
    auto* cid = Edit<QLineEdit>(1, TfrmEventi::ColContactId);
    ASSERT_NE(cid, nullptr);
    cid->selectAll();
    QTest::keyClicks(cid, "0");
    EXPECT_EQ(cid->text(), "A");
    QTest::keyClicks(cid, "x");
    EXPECT_EQ(cid->text(), "A");
    // Making another cell current closes the editor and commits it, and the cell is padded with
    // "0" to three characters: "A" becomes "A00".
    grid->setCurrentIndex(Cell(1, TfrmEventi::ColSia)); // leaves the cell
    EXPECT_EQ(CellText(1, TfrmEventi::ColContactId), "A00");

    auto* sia = Edit<QLineEdit>(1, TfrmEventi::ColSia);
    ASSERT_NE(sia, nullptr);
    sia->selectAll();
    // SIA input is uppercased.
    QTest::keyClicks(sia, "b");
    EXPECT_EQ(sia->text(), "B");
    sia->clear();
    page->CommitGrid(); // an open editor goes into the cell first
    EXPECT_EQ(CellText(1, TfrmEventi::ColSia), "XX");
    // From byte 7 a record holds three contact-id bytes and two SIA bytes. "A00" is stored as 10,
    // 0, 0, and the emptied SIA is stored as "XX".
    EXPECT_EQ(Record(Image(), 1).mid(7), Bytes({10, 0, 0, 'X', 'X'}));
    // A new image's other events keep 6, 10, 10 and "UX".
    EXPECT_EQ(Record(Image(), 2).mid(7), Bytes({6, 10, 10, 'U', 'X'}));
}

// Layout 0 offers only messages 1 and 2, after an empty item 0 that stands for number 0.
TEST_F(EventsPageTest, MessageDropDownsStoreTheChosenItem) {
    // Layout 0 offers two messages; one description contains the other.
    Image().SetMessageDescription(1, "Fire alarm");
    Image().SetMessageDescription(2, "Fire");
    Image().SetMessageDescription(5, "Flood");
    // Event 4 stores message 5, which layout 0 does not offer. It shows as "Flood" but becomes 0
    // once the grid is committed.
    Image().SetEventMessage(4, 1, 5);
    Open();
    EXPECT_EQ(page->MessageItems(), (QStringList{"", "Fire alarm", "Fire"}));
    EXPECT_EQ(CellText(4, TfrmEventi::ColMessage1), "Flood");
    EXPECT_EQ(CellText(1, TfrmEventi::ColMessage1), ""); // number 0

    // A later message waits for the one before it.
    EXPECT_FALSE(Editable(1, TfrmEventi::ColMessage1 + 1));
    grid->edit(Cell(1, TfrmEventi::ColMessage1 + 1));
    EXPECT_EQ(grid->viewport()->findChild<QComboBox*>(), nullptr);

    // Item 2 stores message number 2, "Fire", and makes the next message cell editable.
    Choose(1, TfrmEventi::ColMessage1, 2);
    EXPECT_EQ(CellText(1, TfrmEventi::ColMessage1), "Fire");
    EXPECT_TRUE(Editable(1, TfrmEventi::ColMessage1 + 1));
    Choose(1, TfrmEventi::ColMessage1 + 1, 1);
    Choose(1, TfrmEventi::ColMessage1 + 2, 2);
    page->CommitGrid();
    // Bytes 4 to 6 of the record hold the three message numbers, here 2, 1, 2.
    EXPECT_EQ(Record(Image(), 1).mid(4, 3), Bytes({2, 1, 2}));
    EXPECT_EQ(Image().EventMessage(4, 1), 0); // message 5 is not offered with layout 0

    // Emptying the first message empties the two after it.
    Choose(1, TfrmEventi::ColMessage1, 0);
    EXPECT_EQ(CellText(1, TfrmEventi::ColMessage1 + 1), "");
    EXPECT_EQ(CellText(1, TfrmEventi::ColMessage1 + 2), "");
    EXPECT_FALSE(Editable(1, TfrmEventi::ColMessage1 + 2));
    SelectNode(PageNode::Phonebook); // closing commits
    EXPECT_EQ(Record(Image(), 1).mid(4, 3), Bytes({0, 0, 0}));
}

// Layout 1 is set on the image, and record 16 starts at 0x01.
TEST_F(EventsPageTest, SetSendsTheEditsAndGetReadsOptionsThenEvents) {
    TConfigImage device = NewImage();
    ASSERT_TRUE(StartSimulator(&device));
    Image().SetByte(Image::MessageLayoutOffset, 1);
    Image().SetEventNumbers(16, 0x01);
    Open();
    PressPhone(2, 1);
    // After the press event 2 is 0x01. The header click on entry 4 adds 0x08, giving 0x09, and
    // makes event 1 0x08; record 16 goes from 0x01 to 0x08.
    ClickHeader(4);
    auto* cid = Edit<QLineEdit>(6, TfrmEventi::ColContactId);
    ASSERT_NE(cid, nullptr);
    cid->selectAll();
    // Typed "105" is stored as 1, 10, 5, the "0" taking the same value as "A".
    QTest::keyClicks(cid, "105");
    Choose(7, TfrmEventi::ColMessage1, 4);
    QTest::mouseClick(page->findChild<QToolButton*>("BtnSet"), Qt::LeftButton);
    // A successful Set reports no message.
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_FALSE(state.LinkBusy);

    EXPECT_EQ(Image().EventNumbers(2), 0x09u);
    EXPECT_EQ(Image().EventNumbers(1), 0x08u);
    EXPECT_EQ(Image().EventNumbers(16), 0x08u);
    EXPECT_EQ(Record(Image(), 6).mid(7, 3), Bytes({1, 10, 5}));
    EXPECT_EQ(Image().EventMessage(7, 1), 4);
    // The dump is the device's image after Set, and each of the 15 records and record 16 must
    // match the customer's.
    const TConfigImage dumped = StopSimulatorAndDump();
    for (int k = 1; k <= 15; ++k)
        EXPECT_EQ(Record(dumped, k), Record(Image(), k)) << k;
    EXPECT_EQ(dumped.EventNumbers(16), 0x08u);

    // The device's options arrive first: the blocked input and the layout show after Get.
    device = NewImage();
    device.SetByte(Image::InputsOffset, 0x10);
    device.SetByte(Image::MessageLayoutOffset, 2);
    device.SetEventNumbers(9, 0x03);
    device.SetEventMessage(9, 1, 5);
    // Only the first contact-id byte changes, so event 9 shows "1AA".
    device.at(TConfigImage::EventOffset(9) + 7)[0] = 1;
    ASSERT_TRUE(StartSimulator(&device));
    QTest::mouseClick(page->findChild<QToolButton*>("BtnGet"), Qt::LeftButton);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(Image().InputsByte(), 0x10);
    EXPECT_EQ(Image().EventNumbers(9), 0x03u);
    EXPECT_EQ(CellText(9, TfrmEventi::ColContactId), "1AA");
    EXPECT_EQ(CellText(9, TfrmEventi::ColMessage1), Image().MessageDescription(5));
    // The new image holds 0 for event 7's first message, replacing the item chosen before the Get.
    EXPECT_EQ(CellText(7, TfrmEventi::ColMessage1), ""); // a stored 0 shows empty after a Get
    // Layout 2 yields six items, the empty one included.
    EXPECT_EQ(page->MessageItems().size(), 6);
    // Inputs byte 0x10 blocks event 1's row.
    EXPECT_FALSE(Selectable(1, TfrmEventi::ColName));
    EXPECT_FALSE(state.LinkBusy);
    EXPECT_FALSE(state.UiUpdating);
}

TEST_F(EventsPageTest, FailedOptionsReceiveKeepsWhatWasTypedAndReloadsTheGrid) {
    TConfigImage device = NewImage();
    device.SetEventNumbers(1, 0xFF);
    // The simulator stays silent on table 300, and with Attempts at 1 a single try fails the Get.
    ASSERT_TRUE(StartSimulator(&device, {"--fault", "silent", "--fault-table", "300"}));
    state.Settings.Attempts = 1;
    Open();
    auto* sia = Edit<QLineEdit>(2, TfrmEventi::ColSia);
    ASSERT_NE(sia, nullptr);
    sia->selectAll();
    QTest::keyClicks(sia, "QQ");
    // The snapshot is taken before the typed "QQ" is committed, so it holds the old SIA.
    const QByteArray before = Image().Section(Image::EventiOffset, Image::EventiSize);
    QTest::mouseClick(page->findChild<QToolButton*>("BtnGet"), Qt::LeftButton);
    // One message: nothing was received, naming the section and the table.
    ASSERT_EQ(ui.messages.size(), 1);
    // The message names the section with Text(26) and the table as 300.
    EXPECT_TRUE(ui.messages[0].startsWith(Text(621).arg(Text(26)).arg(300))) << ui.messages[0].toStdString();
    // What was typed went into the image before the Get, and stays: only that cell changed.
    const QByteArray after = Image().Section(Image::EventiOffset, Image::EventiSize);
    const int siaAt = int(after.indexOf("QQ"));
    ASSERT_GE(siaAt, 0);
    // Byte 10 of a record is the first SIA byte: 7 plus the three contact-id bytes.
    EXPECT_EQ(siaAt % Image::EventRecordSize, 10); // a SIA code
    // Only the two typed bytes differ, so the failed receive wrote nothing into the section.
    EXPECT_EQ(after.left(siaAt), before.left(siaAt));
    EXPECT_EQ(after.mid(siaAt + 2), before.mid(siaAt + 2));
    EXPECT_EQ(CellText(2, TfrmEventi::ColSia), "QQ"); // the grid shows the image again
    EXPECT_FALSE(state.LinkBusy);
}

TEST_F(EventsPageTest, RenderedCellsShowTheColoursBordersAndMarks) {
    // Inputs byte 0x20 greys events 3 and 4, and events 1 and 3 get entry 1's bit so marks can be
    // checked.
    Image().SetByte(Image::InputsOffset, 0x20);
    Image().SetEventNumbers(1, 0x01);
    Image().SetEventNumbers(3, 0x01);
    Open();
    // Clearing the selection and the current cell keeps highlight colours out of the grab.
    grid->clearSelection();
    grid->setCurrentIndex(QModelIndex());
    Settle();
    const QImage cells = grid->viewport()->grab().toImage();
    // Inside a cell, away from its text and mark: the cell's background.
    auto inside = [&](int event, int column) {
        const QRect rect = grid->visualRect(Cell(event, column));
        return cells.pixelColor(rect.right() - 3, rect.bottom() - 2);
    };
    const std::pair<int, QColor> rows[] = {{1, QColor(255, 220, 215)}, {2, QColor(230, 255, 215)},
                                           {3, QColor(192, 192, 192)}, {4, QColor(192, 192, 192)},
                                           {9, QColor(255, 243, 203)}, {15, QColor(255, 192, 185)}};
    for (const auto& [event, colour] : rows)
        for (int column : {1, 5, 10, 11})
            EXPECT_EQ(inside(event, column), colour) << event << ' ' << column;
    // Column 0 uses grey 215 in an unblocked row and the blocked grey 192 in a blocked one.
    EXPECT_EQ(inside(2, 0), QColor(215, 215, 215));
    EXPECT_EQ(inside(3, 0), QColor(192, 192, 192));
    // The 1-pixel border of an event cell in the fixed colour.
    const QRect nameCell = grid->visualRect(Cell(2, 1));
    // The left and bottom edges of an event cell show the 215 border.
    EXPECT_EQ(cells.pixelColor(nameCell.left(), nameCell.center().y()), QColor(215, 215, 215));
    EXPECT_EQ(cells.pixelColor(nameCell.center().x(), nameCell.bottom()), QColor(215, 215, 215));

    // The mark in a set phone cell; none in a blocked row.
    auto hasMark = [&](int event) {
        const QRect rect = grid->visualRect(Cell(event, TfrmEventi::ColPhone1));
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (cells.pixelColor(x, y) == kMark)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasMark(1));
    // Event 2 has no bit, and event 3 has one but is blocked, so neither shows a mark.
    EXPECT_FALSE(hasMark(2));
    EXPECT_FALSE(hasMark(3));

    // The heading row in the fixed colour.
    const QImage heading = grid->horizontalHeader()->grab().toImage();
    // Samples the header 4 pixels into column 1 and 4 pixels down.
    EXPECT_EQ(heading.pixelColor(grid->columnViewportPosition(1) + 4, 4), QColor(215, 215, 215));
}
