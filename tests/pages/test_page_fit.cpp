// Every page fits a 1024 x 768 screen without scrolling, in every shipped language. With
// TALVO_SCREENSHOTS set to a folder, the pages are also saved there as pictures, at that size
// and at 1920 x 1080, for looking at them.
#include "PageFixture.h"

#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>

namespace {
// The window of a maximised console on a 1024 x 768 screen, below the title bar and above a
// desktop panel.
constexpr QSize kSmallWindow(1024, 700);
constexpr QSize kLargeWindow(1920, 1010);
} // namespace

TEST_F(PageTest, EveryPageFitsASmallScreenInEveryLanguage) {
    const QString shots = qEnvironmentVariable("TALVO_SCREENSHOTS");
    for (const QString language : {"English", "Italiano"}) {
        if (language != state.Settings.CurrentLanguage) {
            window->NextLanguages = {language};
            window->ChangeLanguage();
        }
        for (const QSize size : {kSmallWindow, kLargeWindow}) {
            if (size != kSmallWindow && shots.isEmpty())
                continue;
            window->resize(size);
            for (int node = PageNode::Root; node < PageNode::Count; ++node) {
                SelectNode(PageNode::Root);
                SelectNode(node);
                Settle();
                const std::string where = language.toStdString() + " page " + std::to_string(node);
                if (auto* body = Workspace()->CurrentPage()->findChild<QScrollArea*>("pnlBody")) {
                    EXPECT_FALSE(body->horizontalScrollBar()->isVisible()) << where;
                    EXPECT_FALSE(body->verticalScrollBar()->isVisible()) << where;
                }
                if (!shots.isEmpty())
                    window->grab().save(QDir(shots).filePath(QStringLiteral("page%1-%2-%3x%4.png")
                                                                 .arg(node)
                                                                 .arg(language)
                                                                 .arg(size.width())
                                                                 .arg(size.height())));
            }
        }
        window->resize(kSmallWindow);
    }
    // The outputs' ON time is edited in its own cell, inside the grid, on the small screen.
    Image().SetOutputOnTime(1, 30);
    SelectNode(PageNode::Root);
    SelectNode(PageNode::Outputs);
    auto* grid = Find<QTableWidget>("GridUscite");
    grid->setCurrentCell(0, 10);
    Settle();
    auto* upDown = Find<QSpinBox>("UDTempi");
    ASSERT_TRUE(upDown->isVisible());
    EXPECT_TRUE(grid->viewport()->rect().contains(upDown->geometry()));
    EXPECT_FALSE(Workspace()->CurrentPage()->findChild<QScrollArea*>("pnlBody")->horizontalScrollBar()->isVisible());
    if (!shots.isEmpty())
        window->grab().save(QDir(shots).filePath("outputs-ontime-Italiano-1024x700.png"));

    // The phonebook's legend reads as any other group, not greyed out.
    SelectNode(PageNode::Phonebook);
    EXPECT_TRUE(Find<QGroupBox>("sGroupBox1")->isEnabled());
}
