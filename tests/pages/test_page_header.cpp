#include "PageFixture.h"

#include "PageHeader.h"

#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QToolButton>

namespace {
// A tool shows its whole text beside its icon and is named for the screen reader by it.
void ExpectWholeTool(const QToolButton* button, const QString& text) {
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), text);
    EXPECT_EQ(button->accessibleName(), text);
    EXPECT_EQ(button->toolTip(), text);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
}
} // namespace

// Every page opens with the same band: its name, and Get and Set where it has them.
TEST_F(PageTest, EveryPageHasTheSameHeader) {
    const struct {
        int node, caption;
        bool get, set;
    } pages[] = {{PageNode::Phonebook, 24, true, true},      {PageNode::Outputs, 25, true, true},
                 {PageNode::Events, 26, true, true},         {PageNode::Options, 27, true, true},
                 {PageNode::VoiceMessages, 28, false, false}, {PageNode::EventLog, 137, true, false}};
    int bandHeight = 0;
    for (const auto& p : pages) {
        SelectNode(p.node);
        Settle();
        SCOPED_TRACE(p.node);
        const auto* header = Find<TPageHeader>("pnlHeader");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(Workspace()->CurrentPage()->findChildren<TPageHeader*>().size(), 1);
        EXPECT_EQ(header->y(), 0);
        if (p.node == PageNode::Outputs) {
            bandHeight = header->height();
        } else if (bandHeight > 0 && p.node != PageNode::Phonebook) { // the phonebook's tools may wrap
            EXPECT_EQ(header->height(), bandHeight);
        }
        const auto* title = Find<QLabel>("pnlName");
        EXPECT_EQ(title->text(), Text(p.caption));
        EXPECT_EQ(title->accessibleName(), Text(p.caption));
        EXPECT_EQ(title->parentWidget(), header);
        const auto* get = header->findChild<QToolButton*>("BtnGet");
        const auto* set = header->findChild<QToolButton*>("BtnSet");
        EXPECT_EQ(get != nullptr, p.get);
        EXPECT_EQ(set != nullptr, p.set);
        if (get)
            ExpectWholeTool(get, Text(40));
        if (set)
            ExpectWholeTool(set, Text(41));
    }
}

// A band too narrow for the title and the tools in one row puts the tools in a row below the
// title, each with its whole text; widened, it puts them back beside the title.
TEST_F(PageTest, NarrowHeaderMovesItsToolsBelowTheTitle) {
    QWidget page;
    auto* header = new TPageHeader(&page, [] {}, [] {});
    QToolButton* extra = header->AddTool("ToolButton2", page.style()->standardIcon(QStyle::SP_DialogSaveButton));
    header->SetTexts(state.Catalogue, 24);
    header->SetToolText(extra, Text(42));
    page.show();
    // Narrow: room for the row of tools alone, not for the title beside it.
    const int narrowWidth =
        header->Get()->sizeHint().width() + header->Set()->sizeHint().width() + extra->sizeHint().width() + 60;
    for (int width : {1200, narrowWidth, 1200}) {
        header->resize(width, 40);
        header->resize(width, header->sizeHint().height()); // one row or two
        header->layout()->activate();
        SCOPED_TRACE(width);
        const bool narrow = width == narrowWidth;
        EXPECT_EQ(header->ToolsBelowTitle(), narrow);
        const QLabel* title = header->Title();
        const int toolsTop = header->Get()->mapTo(header, QPoint()).y();
        EXPECT_EQ(toolsTop >= title->geometry().bottom(), narrow);
        ExpectWholeTool(header->Get(), Text(40));
        ExpectWholeTool(header->Set(), Text(41));
        ExpectWholeTool(extra, Text(42));
    }
}
