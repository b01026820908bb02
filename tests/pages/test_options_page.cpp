/*
 * Drives the options page through its widgets as a user would, then checks what the page shows and
 * what CommitOptions, LoadOptions, BtnGetClick and BtnSetClick leave in the shared configuration
 * image or in the simulated device. Each test selects the Options node first, which builds the
 * page and loads it from Image(); widgets are then found by their object names. Most edits reach
 * the image at CommitOptions, at Set or when the page is left, while the inputs grid writes at
 * each double-click. The device test starts the simulator before selecting the node and dumps it
 * after Set to read what was written.
 */
#include "PageFixture.h"

#include "Helpers.h"
#include "OptionsPage.h"
#include "OptionsRules.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

namespace {
// Returns `size` bytes of the image from `offset`, the form every byte comparison below uses.
QByteArray Bytes(const TConfigImage& image, int offset, int size) {
    return image.Section(offset, size);
}

// A plain click comes before the double-click so the item is pressed and made current first, as
// when a user double-clicks it.
void DoubleClick(QTableWidget* grid, int row, int column) {
    const QPoint centre = grid->visualItemRect(grid->item(row, column)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
}

// The user leaves the field with Tab.
void LeaveField(QWidget* field) {
    // The event goes straight to the field, so its focus-out handling runs even when it never held
    // focus, with the reason a Tab key gives.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}
} // namespace

TEST_F(PageTest, OptionsCodeFieldsTakeDigitsOnlyAndArePaddedOnLeaving) {
    // An empty installer code, so the field opens empty and the padding below can be seen.
    Image().SetInstallerCode("");
    SelectNode(PageNode::Options);
    auto* page = Page<TfrmOpzioni>();
    ASSERT_NE(page, nullptr);
    auto* inst = Find<QLineEdit>("EInst");
    auto* user = Find<QLineEdit>("EUte");
    ASSERT_TRUE(inst && user);
    EXPECT_EQ(inst->echoMode(), QLineEdit::Password);
    // The mask character comes from the style, so it is read through the same style hint the field
    // uses.
    EXPECT_EQ(inst->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, inst), '*');

    EXPECT_EQ(inst->text(), "");
    LeaveField(inst); // only passed through: no edit
    EXPECT_EQ(inst->text(), "");
    inst->setFocus();
    QTest::keyClicks(inst, "5");
    QTest::keyClick(inst, Qt::Key_Backspace);
    LeaveField(inst); // emptied by the user
    // Leaving an emptied field pads it to four zeros, while the pass-through above left it empty:
    // padding needs an edit first.
    EXPECT_EQ(inst->text(), "0000");

    user->clear();
    QTest::keyClicks(user, "4x2");
    // The letter is refused as typed, so "4x2" goes in as "42".
    EXPECT_EQ(user->text(), "42");
    LeaveField(user);
    // Padding adds zeros on the right up to four digits: "42" becomes "4200".
    EXPECT_EQ(user->text(), "4200");

    // A pasted text keeps its digits only, at most six.
    user->clear();
    QApplication::clipboard()->setText("7a8-9 0123");
    user->paste();
    // "7a8-9 0123" holds the digits 7890123; the first six fit, so the trailing 3 is dropped.
    EXPECT_EQ(user->text(), "789012");

    page->CommitOptions();
    // Each code takes six bytes, one digit per byte with 0xFF in unused places: the padded "0000"
    // gives four zero bytes and two 0xFF.
    EXPECT_EQ(Bytes(Image(), Image::InstallerCodeOffset, 6), QByteArray("\x00\x00\x00\x00\xFF\xFF", 6));
    // "789012" fills all six bytes with the digit values 7, 8, 9, 0, 1, 2.
    EXPECT_EQ(Bytes(Image(), Image::UserCodeOffset, 6), QByteArray("\x07\x08\x09\x00\x01\x02", 6));
}

TEST_F(PageTest, OptionsMessageStartRadioButtonsRuleTheDelay) {
    SelectNode(PageNode::Options);
    auto* page = Page<TfrmOpzioni>();
    auto* delay = Find<QSpinBox>("ERitardo");
    auto* byDelay = Find<QRadioButton>("rbRitardo");
    auto* byDialling = Find<QRadioButton>("RBSelezione");
    auto* voice = Find<QRadioButton>("RBVoceInLinea");
    ASSERT_TRUE(page && delay && byDelay && byDialling && voice);
    // A zero delay in the image loads with the delay spin box disabled.
    ASSERT_EQ(Image().MessageDelay(), 0);
    EXPECT_FALSE(delay->isEnabled());
    byDelay->click();
    EXPECT_TRUE(delay->isEnabled());
    // Choosing the delay start enables the box and moves it from 0 to 1.
    EXPECT_EQ(delay->value(), 1);
    delay->setValue(15);
    voice->click();
    EXPECT_FALSE(delay->isEnabled());
    // Any other start zeroes and disables the box, so the 15 set before is not committed.
    EXPECT_EQ(delay->value(), 0);
    page->CommitOptions();
    EXPECT_TRUE(TestBit(Image().OptionsWord(), Image::OptVoiceOnLine));
    EXPECT_EQ(Image().MessageDelay(), 0);

    // A stored delay with voice on line loads as a delay and is stored back without bit 3.
    Image().SetByte(Image::MessageDelayOffset, 7);
    // LoadOptions rereads the image; the voice bit from the commit above is still set, yet the
    // non-zero delay wins.
    page->LoadOptions();
    EXPECT_TRUE(byDelay->isChecked());
    EXPECT_TRUE(delay->isEnabled());
    EXPECT_EQ(delay->value(), 7);
    byDialling->click();
    EXPECT_EQ(delay->value(), 0);
    byDelay->click();
    // The page keeps the delay it loaded, so returning to the delay start brings back 7, not 1.
    EXPECT_EQ(delay->value(), 7);
    page->CommitOptions();
    EXPECT_FALSE(TestBit(Image().OptionsWord(), Image::OptVoiceOnLine));
    EXPECT_EQ(Image().MessageDelay(), 7);
}

TEST_F(PageTest, OptionsMessageGridFollowsTheLayoutAndCommitsTwentyCharacters) {
    // Layout byte 3 selects the last of the combo's four entries.
    Image().SetByte(Image::MessageLayoutOffset, 3);
    SelectNode(PageNode::Options);
    auto* grid = Find<QTableWidget>("GridMessaggi");
    auto* layout = Find<QComboBox>("CBDurata");
    ASSERT_TRUE(grid && layout);
    ASSERT_EQ(layout->count(), 4);
    EXPECT_EQ(layout->itemText(3), Text(103) + " 4");
    EXPECT_EQ(layout->currentIndex(), 3);
    // Kept to check that layout changes and the edit below leave the sixth description alone.
    const QString sixth = grid->item(5, 1)->text();
    ASSERT_FALSE(sixth.isEmpty());

    layout->setCurrentIndex(2);
    QStringList lengths;
    int shown = 0;
    // Counts the rows layout index 2 leaves visible and gathers their lengths from column 2.
    for (int r = 0; r < 8; ++r) {
        if (!grid->isRowHidden(r)) {
            ++shown;
            lengths << grid->item(r, 2)->text();
        }
    }
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(lengths, QStringList({"32", "8", "8", "8", "8"}));
    layout->setCurrentIndex(3);
    // Back at index 3 the eighth row shows again and the sixth description is unchanged.
    EXPECT_FALSE(grid->isRowHidden(7));
    EXPECT_EQ(grid->item(5, 1)->text(), sixth);

    // Typing in the description cell: at most 20 characters, and a character the image cannot
    // hold is refused, named in the status bar.
    grid->setCurrentCell(0, 1);
    grid->editItem(grid->item(0, 1));
    // The open editor is the QLineEdit the view places in its viewport.
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Sirena ");
    // insert puts in a character QTest::keyClicks cannot type here; it is refused and named in the
    // status bar.
    editor->insert(QString::fromUtf8("\u03A9")); // not a key of the test's keyboard
    EXPECT_EQ(window->statusBar()->currentMessage(),
              Text(490).arg(Text(491).arg(QString::fromUtf8("\u03A9"))));
    QTest::keyClicks(editor, " esterna del garage");
    // "Sirena " is 7 characters and the next 13, " esterna del ", fill it to 20, so "garage" is
    // cut off.
    EXPECT_EQ(editor->text().size(), 20);
    // The edit is still open when the page closes: closing keeps it.
    SelectNode(PageNode::Outputs);
    // The double space is the one typed plus the one starting the second text, with the refused
    // character left out.
    EXPECT_EQ(Image().MessageDescription(1), "Sirena  esterna del ");
    // An edited description is stored with 20 characters; the others keep their bytes.
    EXPECT_EQ(Image().MessageDescription(6), sixth);
    EXPECT_EQ(Image().MessageLayout(), 3);
}

TEST_F(PageTest, OptionsInputsGridAndSwitchesChangeTheirBits) {
    Image().SetByte(Image::InputsOffset, 0x00);
    // 0xA001 sets bits 15, 13 and 0 of the options word.
    Image().SetOptionsWord(0xA001);
    SelectNode(PageNode::Options);
    auto* page = Page<TfrmOpzioni>();
    auto* inputs = Find<QTableWidget>("GrigliaIngressi");
    ASSERT_TRUE(page && inputs);
    // Row 2 is named L3: rows count from 0, names from 1.
    EXPECT_EQ(inputs->item(2, 2)->text(), "L3");
    EXPECT_FALSE(inputs->item(0, 1)->data(Qt::DecorationRole).value<QPixmap>().isNull());
    const QPixmap lowBefore = inputs->item(2, 3)->data(Qt::DecorationRole).value<QPixmap>();
    // Column 3 toggles bit n of the inputs byte for row n: row 2 gives 0x04, and the pixmap
    // changes with it.
    DoubleClick(inputs, 2, 3);
    EXPECT_EQ(Image().InputsByte(), 0x04);
    EXPECT_NE(inputs->item(2, 3)->data(Qt::DecorationRole).value<QPixmap>().cacheKey(), lowBefore.cacheKey());
    // Column 4 toggles bit n + 4: row 2 adds 0x40, giving 0x44.
    DoubleClick(inputs, 2, 4);
    EXPECT_EQ(Image().InputsByte(), 0x44);
    DoubleClick(inputs, 2, 3);
    // A second double-click clears bit 2 again, leaving 0x40.
    EXPECT_EQ(Image().InputsByte(), 0x40);

    auto* toneCheck = Find<QCheckBox>("CBDisContToni");
    // Unchecked while bit 0 is set: the check shows bit 0 inverted.
    EXPECT_FALSE(toneCheck->isChecked());
    toneCheck->click();
    Find<QCheckBox>("CBChiamaTuttiTLV")->click();
    page->CommitOptions();
    // The second check sets bit 7, so 0xA001 ends as 0xA080.
    EXPECT_EQ(Image().OptionsWord(), 0xA080); // bit 0 cleared by the check, bits 9..15 kept
    toneCheck->click();
    page->CommitOptions();
    // Unchecking the tone check restores bit 0: 0xA081.
    EXPECT_EQ(Image().OptionsWord(), 0xA081);
}

TEST_F(PageTest, OptionsSetWritesTheDeviceAndGetShowsIt) {
    TConfigImage device;
    InitConfigImage(device, "Allarme", "Messaggio");
    device.SetOptionsWord(0x0152);
    device.SetByte(Image::CallAttemptsOffset, 4);
    device.SetByte(Image::MessageDelayOffset, 9);
    device.SetByte(Image::RepetitionsOffset, 2);
    device.SetByte(Image::InputsOffset, 0x31);
    device.SetByte(Image::MessageLayoutOffset, 1);
    device.SetByte(Image::RingsOffset, 6);
    device.SetInstallerCode("98765");
    device.SetUserCode("4321");
    // The simulator serves this image as the device, so Get reads these values and Set writes into
    // it.
    ASSERT_TRUE(StartSimulator(&device));
    SelectNode(PageNode::Options);
    auto* page = Page<TfrmOpzioni>();
    ASSERT_NE(page, nullptr);

    page->BtnGetClick();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(Find<QSpinBox>("ERitardo")->value(), 9);
    // A stored delay of 9 loads as the delay start.
    EXPECT_TRUE(Find<QRadioButton>("rbRitardo")->isChecked());
    EXPECT_EQ(Find<QSpinBox>("SETentativi")->value(), 4);
    EXPECT_EQ(Find<QSpinBox>("SESquilli")->value(), 6);
    EXPECT_EQ(Find<QComboBox>("CBDurata")->currentIndex(), 1);
    // Options word 0x0152 loads with this check set.
    EXPECT_TRUE(Find<QCheckBox>("CBVivaVoce")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("EInst")->text(), "98765");
    EXPECT_EQ(Find<QLineEdit>("EUte")->text(), "4321");
    // Get also puts the device's inputs byte, 0x31, in the image.
    EXPECT_EQ(Image().InputsByte(), 0x31);

    // setText does not pass through leaving the field, so "12" is not padded.
    Find<QLineEdit>("EInst")->setText("12");
    Find<QSpinBox>("SERipetizioni")->setValue(5);
    Find<QRadioButton>("RBSelezione")->click();
    page->BtnSetClick();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    const TConfigImage dumped = StopSimulatorAndDump();
    // Options word low byte first, then attempts, delay, repetitions, inputs, layout, rings.
    EXPECT_EQ(Bytes(dumped, Image::OptionsWordOffset, 8), QByteArray("\x52\x01\x04\x00\x05\x31\x01\x06", 8));
    // The installer code "12" takes 01 02 and four 0xFF; the user code "4321" read from the device
    // goes back as 04 03 02 01 and two 0xFF.
    EXPECT_EQ(Bytes(dumped, Image::CodiciOffset, 12),
              QByteArray("\x01\x02\xFF\xFF\xFF\xFF\x04\x03\x02\x01\xFF\xFF", 12));
}
