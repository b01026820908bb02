// Keyboard and screen-reader access to the grids' marks and to the account form's buttons.
#include "PageFixture.h"

#include "CustomerAccount.h"
#include "EventsPage.h"
#include "OptionsPage.h"
#include "OutputsPage.h"
#include "OptionsRules.h"
#include "OutputsRules.h"
#include "WiringWizard.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace {
// The cell as a screen reader sees it: checkable, and whether it is checked.
std::pair<bool, bool> ReaderState(QTableWidget* grid, int row, int column) {
    // Both null checks return {false, false}, so a missing interface fails the checkable
    // expectations instead of crashing.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    if (!table || !table->tableInterface())
        return {false, false};
    // Rows and columns are 0-based, as in QTableWidget.
    QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
    if (!cell)
        return {false, false};
    return {bool(cell->state().checkable), bool(cell->state().checked)};
}

// Focus comes first so the Space key reaches the grid, and setCurrentCell picks the cell it acts
// on.
void PressSpaceOn(QTableWidget* grid, int row, int column) {
    grid->setFocus();
    grid->setCurrentCell(row, column);
    QTest::keyClick(grid, Qt::Key_Space);
}
} // namespace

TEST_F(PageTest, SpaceTogglesGridMarksAndReadersHearTheirState) {
    // Outputs: the polarity and lamp cells, as a double click does.
    SelectNode(PageNode::Outputs);
    auto* outputs = Find<QTableWidget>("GridUscite");
    ASSERT_NE(outputs, nullptr);
    // Two presses must restore the saved byte, so Space flips the cell rather than setting it.
    const uint8_t before = Image().OutputFunction(1);
    const auto [checkable, wasOn] = ReaderState(outputs, 0, OutputsGrid::ColPstnFault);
    EXPECT_TRUE(checkable);
    PressSpaceOn(outputs, 0, OutputsGrid::ColPstnFault);
    EXPECT_NE(Image().OutputFunction(1), before);
    EXPECT_EQ(ReaderState(outputs, 0, OutputsGrid::ColPstnFault).second, !wasOn);
    PressSpaceOn(outputs, 0, OutputsGrid::ColPstnFault);
    EXPECT_EQ(Image().OutputFunction(1), before);
    // Only mark cells are checkable; the name column is not.
    EXPECT_FALSE(ReaderState(outputs, 0, OutputsGrid::ColName).first);

    // Events: a phone cell.
    SelectNode(PageNode::Events);
    auto* events = Find<QTableWidget>("GrigliaEventi");
    ASSERT_NE(events, nullptr);
    // Row 2 is event 3, and column ColPhone1 + 1 is entry 2, so Space flips bit 1.
    const int row = 2, phone = TfrmEventi::ColPhone1 + 1;
    const uint32_t numbers = Image().EventNumbers(row + 1);
    const bool phoneOn = ReaderState(events, row, phone).second;
    EXPECT_TRUE(ReaderState(events, row, phone).first);
    PressSpaceOn(events, row, phone);
    EXPECT_EQ(Image().EventNumbers(row + 1), numbers ^ (1u << 1));
    EXPECT_EQ(ReaderState(events, row, phone).second, !phoneOn);

    // Options: the inputs' polarity (column 3) and alarm block (column 4).
    SelectNode(PageNode::Options);
    auto* inputs = Find<QTableWidget>("GrigliaIngressi");
    ASSERT_NE(inputs, nullptr);
    // Column 3 is polarity and column 4 is alarm block, as the comment above says.
    for (int column : {3, 4}) {
        const bool on = ReaderState(inputs, 1, column).second;
        EXPECT_TRUE(ReaderState(inputs, 1, column).first) << column;
        PressSpaceOn(inputs, 1, column);
        EXPECT_EQ(ReaderState(inputs, 1, column).second, !on) << column;
    }
    // Row 1 is input 2, so column 4's checked state must equal InputAlarmBlocked for input 2.
    EXPECT_EQ(InputAlarmBlocked(Image(), 2), ReaderState(inputs, 1, 4).second);
}

TEST_F(PageTest, EnterConfirmsTheAccountFormAndEscapeCancelsIt) {
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        // Each pass sets Comune back to "Torino" so that Escape can be shown to leave it
        // unchanged.
        Image().SetComune("Torino");
        TfrmCustAccount form(state, Image(), [] { return QStringLiteral("00000000AB"); });
        form.show();
        // The form must be the active window for Return and Escape to reach its accept and reject
        // handling.
        QApplication::setActiveWindow(&form);
        form.EComune->setFocus();
        form.EComune->setText("Trento");
        QTest::keyClick(form.EComune, Qt::Key(key));
        EXPECT_FALSE(form.isVisible()) << key;
        EXPECT_EQ(form.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(Image().Comune(), key == Qt::Key_Return ? "Trento" : "Torino");
    }
}

TEST_F(PageTest, EnterConfirmsTheWiringWizardAndEscapeCancelsIt) {
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        TfrmWizard wizard(state, Image(), 1, window.get());
        wizard.show();
        QApplication::setActiveWindow(&wizard);
        // Waiting for activation makes sure the key sent to the window handle reaches the wizard.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
        QTest::keyClick(wizard.windowHandle(), Qt::Key(key));
        EXPECT_FALSE(wizard.isVisible()) << key;
        EXPECT_EQ(wizard.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
}
