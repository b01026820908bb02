#include "PageFixture.h"

#include "LogoPage.h"
#include "Transfers.h"

#include <QTreeWidget>

namespace {
// A configuration that differs from a new customer's in every section the transfers move.
TConfigImage DeviceImage() {
    TConfigImage image;
    InitConfigImage(image, "Allarme", "Guasto");
    image.SetEntryDescription(1, "Rossi");
    image.at(TConfigImage::EntryOffset(1) + Image::EntryNumber)[0] = 7;
    image.at(TConfigImage::EntryOffset(2) + Image::EntryNumber)[0] = 3;
    image.at(Image::UsciteOffset)[0] = 0x05;
    image.at(Image::EventiOffset)[0] = 0x81;
    image.at(Image::OpzioniOffset)[3] = 7;
    return image;
}

// The bytes of the sections Load all and Send all move: phonebook through options, without
// the phonebook's and the voice messages' descriptions, which only the console keeps.
QByteArray Sections(TConfigImage image) {
    for (int n = 1; n <= Image::EntryCount; ++n)
        std::fill_n(image.at(TConfigImage::EntryOffset(n)), Image::EntryNumber, uint8_t(0));
    return QByteArray(reinterpret_cast<const char*>(image.at(0)), Image::OpzioniOffset + 8);
}
} // namespace

TEST_F(PageTest, TreeShowsTheSevenNodesAndEachHostsItsPage) {
    EXPECT_FALSE(Workspace()->Expanded());
    EXPECT_EQ(Workspace()->Tree(), nullptr);
    Workspace()->Expand(false);
    QTreeWidget* tree = Workspace()->Tree();
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Talvo 2");
    ASSERT_EQ(root->childCount(), 6);
    const int texts[] = {24, 25, 26, 27, 28, 137};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(root->child(i)->text(0), Text(texts[i]));
        EXPECT_TRUE(root->child(i)->isExpanded() || root->child(i)->childCount() == 0);
    }
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(Workspace()->SelectedNode(), -1); // the program selects no node
    EXPECT_TRUE(Workspace()->LogoShown());

    for (int node = 1; node < PageNode::Count; ++node) {
        SelectNode(node);
        TPageForm* page = Workspace()->CurrentPage();
        ASSERT_NE(page, nullptr) << node;
        EXPECT_FALSE(Workspace()->LogoShown()) << node;
        EXPECT_EQ(page->parentWidget()->objectName(), "pnlContenitore");
        // The page fills the content area from (1, 1).
        EXPECT_EQ(page->pos(), QPoint(1, 1));
        EXPECT_EQ(page->width(), page->parentWidget()->width() - 1);
    }
    SelectNode(PageNode::Root);
    EXPECT_TRUE(Workspace()->LogoShown());
    EXPECT_FALSE(state.UiUpdating);

    // Screen readers can name every control of the side bar; the tool buttons by their hints.
    for (QWidget* w : Workspace()->findChild<QWidget*>("FBMain")->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(Workspace())) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    EXPECT_EQ(Workspace()->findChild<QWidget*>("TBLoadAllButton")->accessibleName(), Text(96));
}

TEST_F(PageTest, SelectingTheSelectedNodeHostsNothingNew) {
    SelectNode(2);
    TPageForm* page = Workspace()->CurrentPage();
    SelectNode(2);
    EXPECT_EQ(Workspace()->CurrentPage(), page);
}

TEST_F(PageTest, LinkBusyKeepsTheNodeAndUiUpdatingHostsNothing) {
    SelectNode(1);
    TPageForm* page = Workspace()->CurrentPage();
    state.LinkBusy = true;
    SelectNode(3);
    EXPECT_EQ(Workspace()->SelectedNode(), 1);
    EXPECT_EQ(Workspace()->CurrentPage(), page);
    state.LinkBusy = false;

    state.UiUpdating = true;
    SelectNode(3);
    EXPECT_EQ(Workspace()->SelectedNode(), 3); // the tree follows the click
    EXPECT_EQ(Workspace()->CurrentPage(), page); // but no page is hosted
    state.UiUpdating = false;
}

TEST_F(PageTest, WholeImageCommandsCollapseTheSectionAndHostTheLogo) {
    window->NewCustomer();
    TMainHooks hooks;
    hooks.SaveCustomer = [](const TConfigImage&, const QString&, const TSeenVersion&) { return TSaveResult::Saved({}); };
    window->SetHooks(hooks);
    const QString exported = dir.filePath("x.tv2");
    // Save, export and import close the page (its edits go into the image) and show it again
    // afterwards, reloaded; a tab or language change leaves the logo with the section collapsed.
    struct Case {
        const char* name;
        std::function<void()> command;
        bool reopens;
    } cases[] = {
        {"tab change", [&] { window->SetActiveTab(window->ActiveTab() == 0 ? 1 : 0); }, false},
        {"save", [&] { window->SaveCustomer(); }, true},
        {"export", [&] { window->NextFileNames.push_back(exported); window->ExportImage(); }, true},
        {"import", [&] { window->NextFileNames.push_back(exported); window->ImportImage(); }, true},
        {"language", [&] { window->NextLanguages.push_back("Italiano"); window->ChangeLanguage(); }, false},
    };
    for (const Case& c : cases) {
        SelectNode(2);
        ASSERT_FALSE(Workspace()->LogoShown()) << c.name;
        TPageForm* before = Workspace()->CurrentPage();
        c.command();
        Settle();
        if (c.reopens) {
            EXPECT_EQ(Workspace()->SelectedNode(), 2) << c.name;
            EXPECT_NE(Workspace()->CurrentPage(), before) << c.name; // built anew from the image
            EXPECT_FALSE(Workspace()->LogoShown()) << c.name;
            continue;
        }
        EXPECT_FALSE(Workspace()->Expanded()) << c.name;
        EXPECT_EQ(Workspace()->Tree(), nullptr) << c.name;
        EXPECT_TRUE(Workspace()->LogoShown()) << c.name;
    }
    // Expanding builds a new tree in the language now chosen; the logo stays.
    Workspace()->Expand(false);
    EXPECT_EQ(Workspace()->Tree()->topLevelItem(0)->child(0)->text(0), Text(24));
    EXPECT_EQ(state.Settings.CurrentLanguage, "Italiano");
    EXPECT_TRUE(Workspace()->LogoShown());
}

TEST_F(PageTest, LoadAllAndSendAllMoveTheFourSectionsThroughTheDevice) {
    const TConfigImage device = DeviceImage();
    ASSERT_TRUE(StartSimulator(&device));
    SelectNode(1);
    ASSERT_TRUE(Workspace()->LoadAll());
    // The page shown before comes back, reloaded from the image.
    EXPECT_FALSE(Workspace()->LogoShown());
    EXPECT_EQ(Workspace()->SelectedNode(), 1);
    EXPECT_EQ(Sections(Image()), Sections(device));
    EXPECT_FALSE(state.UiUpdating);
    EXPECT_EQ(window->Comm().Handle, -1);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    bool showed = false;
    for (const auto& call : ui.progress)
        showed = showed || call.command == Progress::Show;
    EXPECT_TRUE(showed);

    // Send all writes the image back; the device then holds the customer's sections.
    Image().at(TConfigImage::EntryOffset(1) + Image::EntryNumber)[0] = 9;
    Image().at(Image::UsciteOffset)[0] = 0x02;
    ASSERT_TRUE(Workspace()->SendAll());
    const TConfigImage dumped = StopSimulatorAndDump();
    EXPECT_EQ(Sections(dumped), Sections(Image()));
}

TEST_F(PageTest, LoadAllStopsAtTheFirstFailingSectionAndChangesNothing) {
    const TConfigImage device = DeviceImage();
    // The outputs' first table never answers: the phonebook arrives, nothing after it, and the
    // customer keeps all of what it had.
    ASSERT_TRUE(StartSimulator(&device, {"--fault", "silent", "--fault-table", "410"}));
    state.Settings.Attempts = 1;
    const TConfigImage before = Image();
    EXPECT_FALSE(Workspace()->LoadAll());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Image().at(0)), Image::Size),
              QByteArray(reinterpret_cast<const char*>(before.at(0)), Image::Size));
    // One message, in the installer's words first.
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join('|').toStdString();
    EXPECT_TRUE(ui.messages[0].startsWith(Text(621).arg(Text(25)).arg(410))) << ui.messages[0].toStdString();
    EXPECT_FALSE(state.UiUpdating);
    EXPECT_EQ(window->Comm().Handle, -1);
}

TEST_F(PageTest, LoadAllWithoutADeviceSaysSoOnce) {
    UnplugDevice();
    const TConfigImage before = Image();
    EXPECT_FALSE(Workspace()->LoadAll());
    // One message: nothing changed, the port's own reason (text 87), the advice.
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join('|').toStdString();
    EXPECT_TRUE(ui.messages[0].startsWith(Text(623))) << ui.messages[0].toStdString();
    EXPECT_TRUE(ui.messages[0].contains(Text(87))) << ui.messages[0].toStdString();
    EXPECT_TRUE(ui.messages[0].contains(Text(631)));
    EXPECT_EQ(Sections(Image()), Sections(before));
    EXPECT_FALSE(state.UiUpdating);
}
