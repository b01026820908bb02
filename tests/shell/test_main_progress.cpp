#include "ShellFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>

namespace {
bool AllMenusEnabled(QMainWindow& w, bool enabled) {
    for (QAction* a : w.menuBar()->actions())
        if (a->isEnabled() != enabled)
            return false;
    return true;
}
} // namespace

TEST_F(MainWindowTest, ProgressPanelShowsAndHides) {
    auto* panel = Find<QWidget>("pnlProgress");
    auto* bar = Find<QProgressBar>("gProgress");
    auto* label = Find<QLabel>("lblProgress1");
    window->show();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(window->statusBar()->height(), 19);
    EXPECT_TRUE(AllMenusEnabled(*window, true));

    // Shown with an empty caption: the bar alone.
    state.ProgressCaption.clear();
    window->Progress(Progress::Show);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(window->statusBar()->height(), 38);
    EXPECT_TRUE(AllMenusEnabled(*window, false));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Shown again and re-ranged while visible: still one wait cursor, a caption now.
    state.ProgressCaption = "Sending the phonebook...";
    window->Progress(Progress::Show);
    window->Progress(Progress::SetMaximum, 10);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), "Sending the phonebook...");

    // Steps stay inside the range; -1 goes back to 0.
    struct Step {
        int by, expected;
    } steps[] = {{3, 3}, {4, 7}, {20, 10}, {-1, 0}, {2, 2}};
    for (const auto& s : steps) {
        window->Progress(Progress::Step, s.by);
        EXPECT_EQ(bar->value(), s.expected) << s.by;
    }
    EXPECT_EQ(bar->maximum(), 10);

    // One hide restores everything, after the pause of 300 ms on the window's clock.
    window->Progress(Progress::Hide);
    EXPECT_EQ(clock.slept, 300);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(window->statusBar()->height(), 19);
    EXPECT_TRUE(AllMenusEnabled(*window, true));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Setting the range alone shows the panel too, leaving the caption label as it was.
    window->Progress(Progress::SetMaximum, 4);
    EXPECT_TRUE(window->ProgressShown());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(AllMenusEnabled(*window, false));
    window->Progress(Progress::Hide);
    window->Progress(static_cast<Progress>(99)); // unknown commands do nothing
    EXPECT_TRUE(AllMenusEnabled(*window, true));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
