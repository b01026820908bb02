/*
 * Checks the outputs page grid against the image: a double-click in a function column rewrites
 * that output's function byte at once, cells that do not apply paint grey, the UDTempi spin box
 * edits a monostable output's ON time in its own cell, and Get and Set move the outputs' four
 * bytes between the image and the simulated device. Seed writes one output's function and ON time,
 * either before the page opens or while it is open. Outputs are numbered from 1 and grid rows from
 * 0.
 */
#include "PageFixture.h"

#include "OutputsPage.h"
#include "OutputsRules.h"

#include <QHeaderView>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace OutputsGrid;

namespace {
struct OutputCase {
    const char* name;
    uint8_t function, onTime;
    int column;
    uint8_t wantFunction, wantOnTime;
};

void Seed(TConfigImage& image, int output, uint8_t function, uint8_t onTime) {
    image.SetOutputFunction(output, function);
    image.SetOutputOnTime(output, onTime);
}

// A double-click as the user makes it: press and release, then the double-click.
void DoubleClick(QTableWidget* grid, int row, int column) {
    const QPoint centre = grid->visualItemRect(grid->item(row, column)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
}
} // namespace

TEST_F(PageTest, OutputsGridShowsIconsGreyCellsAndTheOnTime) {
    // O1 starts with function 0x81 and O2 with 0x00; both have a zero ON time, which the grid
    // shows as bistable.
    Seed(Image(), 1, 0x81, 0);
    Seed(Image(), 2, 0x00, 0);
    SelectNode(PageNode::Outputs);
    ASSERT_NE(Page<TfrmUscite>(), nullptr);
    auto* grid = Find<QTableWidget>("GridUscite");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->item(0, ColName)->text(), "O1");
    EXPECT_EQ(grid->item(1, ColName)->text(), "O2");
    EXPECT_EQ(grid->horizontalHeaderItem(ColOnTime)->text(), Text(57));
    EXPECT_EQ(grid->horizontalHeader()->height(), 40);
    EXPECT_EQ(grid->rowHeight(0), 30);
    EXPECT_EQ(grid->columnWidth(0), 32);
    EXPECT_EQ(grid->columnWidth(5), 72); // narrow enough for a 1024 x 768 screen

    // Remote control on O1: the image changes at once and columns 1..7 turn grey, as painted.
    DoubleClick(grid, 0, ColRemoteControl);
    // Remote control replaces the whole byte: 0x81 becomes 0x40.
    EXPECT_EQ(Image().OutputFunction(1), 0x40);
    DoubleClick(grid, 0, ColPstnFault);
    // With remote control set, a double-click in the PSTN fault column changes nothing.
    EXPECT_EQ(Image().OutputFunction(1), 0x40);
    grid->clearSelection();
    grid->setCurrentItem(nullptr);
    // Selection and current item are cleared first so no highlight paints over the cells sampled
    // below.
    const QImage shot = grid->viewport()->grab().toImage();
    const QRect pstn = grid->visualItemRect(grid->item(0, ColPstnFault));
    // Samples 3 pixels in from the corner, inside the cell rather than on its grid line.
    EXPECT_EQ(shot.pixelColor(pstn.topLeft() + QPoint(3, 3)), QColor(192, 192, 192));
    const QRect remote = grid->visualItemRect(grid->item(0, ColRemoteControl));
    EXPECT_NE(shot.pixelColor(remote.topLeft() + QPoint(3, 3)), QColor(192, 192, 192));
    // The lamp sits in the middle of its cell.
    EXPECT_NE(shot.pixelColor(remote.center()), shot.pixelColor(remote.topLeft() + QPoint(3, 3)));
    // The ON-time cell of a bistable output is grey.
    const QRect time = grid->visualItemRect(grid->item(1, ColOnTime));
    EXPECT_EQ(shot.pixelColor(time.topLeft() + QPoint(3, 3)), QColor(192, 192, 192));

    // Monostable on O2 shows the time and a check mark; again makes it bistable.
    DoubleClick(grid, 1, ColMonostable);
    // Making O2 monostable gives it an ON time of 1.
    EXPECT_EQ(Image().OutputOnTime(2), 1);
    EXPECT_EQ(grid->item(1, ColOnTime)->text(), "1 " + Text(44));
    EXPECT_FALSE(grid->item(1, ColMonostable)->data(Qt::DecorationRole).value<QPixmap>().isNull());
    Image().SetOutputFunction(2, 0x08);
    // A second double-click makes it bistable again: the ON time returns to 0 and the function
    // byte set just above, 0x08, is cleared to 0x00 as well.
    DoubleClick(grid, 1, ColMonostable);
    EXPECT_EQ(Image().OutputOnTime(2), 0);
    EXPECT_EQ(Image().OutputFunction(2), 0x00);
    EXPECT_TRUE(grid->item(1, ColMonostable)->data(Qt::DecorationRole).value<QPixmap>().isNull());
}

TEST_F(PageTest, OutputsUpDownEditsTheOnTimeWithinItsRange) {
    // O1 is monostable with ON time 240, O2 bistable.
    Seed(Image(), 1, 0x00, 240);
    Seed(Image(), 2, 0x00, 0);
    SelectNode(PageNode::Outputs);
    auto* grid = Find<QTableWidget>("GridUscite");
    auto* upDown = Find<QSpinBox>("UDTempi");
    ASSERT_TRUE(grid && upDown);
    // The spin box shows only while a monostable output's ON-time cell is current.
    EXPECT_TRUE(upDown->isHidden());
    grid->setCurrentCell(0, ColOnTime);
    ASSERT_TRUE(upDown->isVisible());
    EXPECT_EQ(upDown->value(), 240);
    // In O1's ON-time cell, inside the grid.
    const QRect cell = grid->visualItemRect(grid->item(0, ColOnTime));
    // Maps the spin box's position from the viewport to the grid, as the cell's is mapped below,
    // so both rects are compared in the grid's coordinates.
    const QRect shown(grid->viewport()->mapTo(grid, upDown->geometry().topLeft()), upDown->size());
    EXPECT_TRUE(QRect(grid->viewport()->mapTo(grid, cell.topLeft()), cell.size()).contains(shown));
    EXPECT_TRUE(grid->rect().contains(shown));
    EXPECT_GE(upDown->width(), upDown->minimumSizeHint().width()); // its digits and arrows fit

    upDown->stepUp();
    // 240 is the top of the range, so stepping up leaves it as it is.
    EXPECT_EQ(Image().OutputOnTime(1), 240);
    upDown->setValue(7);
    // setValue writes the image at once and the cell text follows.
    EXPECT_EQ(Image().OutputOnTime(1), 7);
    EXPECT_EQ(grid->item(0, ColOnTime)->text(), "7 " + Text(44));
    upDown->setValue(0);
    // 0 is below the range and is stored as 1; O2 stays untouched.
    EXPECT_EQ(Image().OutputOnTime(1), 1);
    EXPECT_EQ(Image().OutputOnTime(2), 0);

    grid->setCurrentCell(1, ColOnTime); // a bistable output's time: no up-down
    EXPECT_TRUE(upDown->isHidden());
    grid->setCurrentCell(0, ColMonostable);
    EXPECT_TRUE(upDown->isHidden());
}

TEST_F(PageTest, OutputsSetWritesTheFourBytesAndGetShowsTheDevice) {
    TConfigImage device;
    InitConfigImage(device, "Allarme", "Guasto");
    Seed(device, 1, 0x40, 0);
    Seed(device, 2, 0x89, 25);
    ASSERT_TRUE(StartSimulator(&device));
    SelectNode(PageNode::Outputs);
    auto* page = Page<TfrmUscite>();
    ASSERT_NE(page, nullptr);
    auto* grid = Find<QTableWidget>("GridUscite");

    page->BtnGetClick();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    // Each output takes a function byte and then its ON time: 0x40, 0, then 0x89 and 25 as 0x19.
    EXPECT_EQ(Image().Section(Image::UsciteOffset, 4), QByteArray("\x40\x00\x89\x19", 4));
    EXPECT_EQ(grid->item(1, ColOnTime)->text(), "25 " + Text(44));
    // The link is free again once Get ends.
    EXPECT_FALSE(state.LinkBusy);

    Seed(Image(), 1, 0x93, 200);
    Seed(Image(), 2, 0x20, 0);
    page->BtnSetClick();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    const TConfigImage dumped = StopSimulatorAndDump();
    // O1's ON time of 200 goes out as 0xC8.
    EXPECT_EQ(dumped.Section(Image::UsciteOffset, 4), QByteArray("\x93\xC8\x20\x00", 4));
}

TEST_F(PageTest, OutputsGetWithoutADeviceKeepsTheImage) {
    UnplugDevice();
    Seed(Image(), 1, 0x05, 3);
    SelectNode(PageNode::Outputs);
    Page<TfrmUscite>()->BtnGetClick();
    // Exactly one message, starting with Text(623) and holding Text(87); O1 keeps 0x05 and 3 in
    // the image.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(623)));
    EXPECT_TRUE(ui.messages[0].contains(Text(87)));
    EXPECT_EQ(Image().OutputFunction(1), 0x05);
    EXPECT_FALSE(state.LinkBusy);
}
