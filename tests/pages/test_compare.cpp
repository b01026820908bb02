#include "PageFixture.h"

#include "CompareDialog.h"

#include <QLabel>
#include <QTableWidget>

class CompareTest : public PageTest {
  protected:
    QString result;
    QList<QStringList> rows;
    void SetUp() override {
        PageTest::SetUp();
        window->ExecDialog = [this](QDialog& d) {
            auto& dialog = static_cast<TfrmCompare&>(d);
            result = dialog.lblResult->text();
            for (int r = 0; r < dialog.GridDifferences->rowCount(); ++r)
                rows << QStringList{dialog.GridDifferences->item(r, 0)->text(), dialog.GridDifferences->item(r, 1)->text(),
                                    dialog.GridDifferences->item(r, 2)->text()};
            return int(QDialog::Accepted);
        };
    }
};

TEST_F(CompareTest, EqualDeviceSaysSoAndTheImageIsNeverTouched) {
    TConfigImage device = Image();
    ASSERT_TRUE(StartSimulator(&device));
    ASSERT_TRUE(window->CompareWithDevice());
    EXPECT_EQ(result, Text(301));
    EXPECT_TRUE(rows.isEmpty());

    // The device changed: each differing field is named with both values; CurrentImage stays.
    sim.reset();
    device.at(TConfigImage::EntryOffset(2) + Image::EntryNumber)[0] = 5;
    device.at(Image::UsciteOffset)[1] = 0x30;
    ASSERT_TRUE(StartSimulator(&device));
    const TConfigImage before = Image();
    SelectNode(1);
    ASSERT_TRUE(window->CompareWithDevice());
    EXPECT_EQ(result, Text(302).arg(2));
    ASSERT_EQ(rows.size(), 2);
    // Named as the pages name them, in the chosen language.
    EXPECT_EQ(rows[0][0], Text(24) + " 2, " + Text(29));
    EXPECT_NE(rows[0][1], rows[0][2]);
    EXPECT_TRUE(rows[1][0].startsWith(Text(25) + " O")) << rows[1][0].toStdString();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Image().at(0)), Image::Size),
              QByteArray(reinterpret_cast<const char*>(before.at(0)), Image::Size));
    EXPECT_EQ(Workspace()->SelectedNode(), 1); // the page comes back
    EXPECT_FALSE(state.UiUpdating);
}

TEST_F(CompareTest, UnreadableDeviceShowsTheWarningAndNoDialog) {
    UnplugDevice();
    EXPECT_FALSE(window->CompareWithDevice());
    EXPECT_TRUE(result.isEmpty());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(623))) << ui.messages[0].toStdString();
}
