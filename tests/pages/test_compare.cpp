/*
 * Tests the comparison of the current image with the configuration the simulator holds. The
 * fixture swaps the window's dialog runner for one that records the compare dialog's result text
 * and its grid rows instead of showing the dialog. Each test starts the simulator on a copy of the
 * image, with some bytes or settings changed on one side, and runs CompareWithDevice. It then
 * checks the recorded rows and messages, and that the current image stays the same byte for byte.
 */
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
        // The dialog is read, never shown, and Accepted is returned, so no test waits on a modal
        // dialog.
        window->ExecDialog = [this](QDialog& d) {
            auto& dialog = static_cast<TfrmCompare&>(d);
            result = dialog.lblResult->text();
            // Each row keeps its three cells in grid order: field name, customer value, device
            // value.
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
    // Two bytes in different sections (the first byte of entry 2's number and the second byte of
    // the outputs section) must give exactly two rows.
    device.at(TConfigImage::EntryOffset(2) + Image::EntryNumber)[0] = 5;
    device.at(Image::UsciteOffset)[1] = 0x30;
    ASSERT_TRUE(StartSimulator(&device));
    const TConfigImage before = Image();
    // A page is open during the compare, so the test can check that the same node is selected
    // again afterwards.
    SelectNode(1);
    ASSERT_TRUE(window->CompareWithDevice());
    EXPECT_EQ(result, Text(302).arg(2));
    ASSERT_EQ(rows.size(), 2);
    // Named as the pages name them, in the chosen language.
    EXPECT_EQ(rows[0][0], Text(24) + " 2, " + Text(29));
    EXPECT_NE(rows[0][1], rows[0][2]);
    EXPECT_TRUE(rows[1][0].startsWith(Text(25) + " O")) << rows[1][0].toStdString();
    // The whole image is compared as raw bytes, so any write made by the comparison would show.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Image().at(0)), Image::Size),
              QByteArray(reinterpret_cast<const char*>(before.at(0)), Image::Size));
    EXPECT_EQ(Workspace()->SelectedNode(), 1); // the page comes back
    EXPECT_FALSE(state.UiUpdating);
}

TEST_F(CompareTest, UnreadableDeviceShowsTheWarningAndNoDialog) {
    // With the port on a missing device the read fails before any dialog opens: the result stays
    // empty and the one message is the warning.
    UnplugDevice();
    EXPECT_FALSE(window->CompareWithDevice());
    EXPECT_TRUE(result.isEmpty());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(623))) << ui.messages[0].toStdString();
}

// With Italiano chosen the values read as the pages show them in Italian; a value the pages
// have no words for keeps the tool's.
TEST_F(CompareTest, ValuesReadAsThePagesShowThemInTheChosenLanguage) {
    TConfigImage device = Image();
    device.SetEntryType(2, Image::TypeSia);
    device.SetOutputFunction(1, uint8_t(1u << Image::OutPolarity | 1u << Image::OutMainsFailure));
    device.SetOutputOnTime(1, 30);
    device.SetEventMessage(1, 2, 3);
    device.SetByte(Image::InputsOffset, 0x11); // L1 high and blocked
    Image().SetOutputFunction(1, 0);
    Image().SetOutputOnTime(1, 0);
    Image().SetEventMessage(1, 2, 0);
    Image().SetByte(Image::InputsOffset, 0);
    ASSERT_TRUE(StartSimulator(&device));
    // The language is loaded just before the compare, so field names and values come out in
    // Italian.
    state.Catalogue.LoadLanguage(state.LanguageDir(), "Italiano");
    ASSERT_TRUE(window->CompareWithDevice());

    // Keying by field name makes the check independent of row order; row.mid(1) leaves the
    // customer value, then the device value.
    QHash<QString, QStringList> byField;
    for (const QStringList& row : rows)
        byField.insert(row[0], row.mid(1));
    const struct {
        const char* field;
        const char* customer;
        const char* device;
    } cases[] = {
        {"Agenda 2, Tipo", "Nullo", "Televigilanza, SIA"},
        {"Uscite O1, Impostazioni uscite", "Normalmente chiusa; Segue: Nullo", "Normalmente aperta; Segue: Mancanza rete"},
        {"Uscite O1, Tempo di ON (sec.)", "Bistabile", "Monostabile, 30 sec."},
        {"Eventi / Azioni, Allarme ingresso 1, Messaggio 2", "Nullo", "Messaggio 3"},
        {"Opzioni, Ingressi", "L1 Bassa (L), L2 Bassa (L), L3 Bassa (L), L4 Bassa (L); Blocco allarmi: Nullo",
         "L1 Alta (H), L2 Bassa (L), L3 Bassa (L), L4 Bassa (L); Blocco allarmi: L1"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(byField.contains(c.field)) << c.field << " among " << QStringList(byField.keys()).join('|').toStdString();
        EXPECT_EQ(byField[c.field], QStringList({QString::fromUtf8(c.customer), QString::fromUtf8(c.device)})) << c.field;
    }
    // The row count proves that no field beyond the five changed ones is reported as different.
    EXPECT_EQ(rows.size(), int(std::size(cases)));
}
