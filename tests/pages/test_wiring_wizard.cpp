#include "PageFixture.h"

#include "OptionsPage.h"
#include "PageIcons.h"
#include "WiringWizard.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {
enum Step { Up, Down, Left, Right };

// Clicks the cell of input `input` in the wizard column; while the wizard is open, runs
// `steps` on it (clicking its buttons) and ends with the button named `close`.
void RunWizard(QTableWidget* inputs, int input, const std::function<void(TfrmWizard*)>& steps,
               const char* close, bool* opened) {
    *opened = false;
    QTimer::singleShot(0, [=] {
        auto* wizard = qobject_cast<TfrmWizard*>(QApplication::activeModalWidget());
        if (!wizard)
            return;
        *opened = true;
        steps(wizard);
        QTest::mouseClick(wizard->findChild<QToolButton*>(close), Qt::LeftButton);
    });
    QTest::mouseClick(inputs->viewport(), Qt::LeftButton, {},
                      inputs->visualItemRect(inputs->item(input - 1, 1)).center());
}

void Click(TfrmWizard* wizard, const char* name) {
    QTest::mouseClick(wizard->findChild<QToolButton*>(name), Qt::LeftButton);
}
} // namespace

TEST_F(PageTest, WizardFromTheInputsGridStoresThePolarityOfThePicture) {
    Image().SetByte(Image::InputsOffset, 0xF0);
    SelectNode(PageNode::Options);
    auto* inputs = Find<QTableWidget>("GrigliaIngressi");
    ASSERT_NE(inputs, nullptr);
    bool opened = false;

    // Down, right, OK: the open-collector normally-open wiring, high.
    RunWizard(
        inputs, 3,
        [this](TfrmWizard* w) {
            EXPECT_EQ(w->WizardState().Input, 3);
            Click(w, "sSpeedButton2");
            Click(w, "sSpeedButton4");
            EXPECT_EQ(w->findChild<QLabel*>("lblDescrizione")->text(), Text(184));
        },
        "ToolButton1", &opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Image().InputsByte(), 0xF4);
    // The grid shows the new polarity once the wizard has closed.
    EXPECT_EQ(inputs->item(2, 3)->data(Qt::DecorationRole).value<QPixmap>().cacheKey(),
              PageIcons::Output(PageIcons::PolarityHigh).cacheKey());

    // Down, OK: the open-collector normally-closed wiring, low.
    RunWizard(
        inputs, 3, [](TfrmWizard* w) { Click(w, "sSpeedButton2"); }, "ToolButton1", &opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Image().InputsByte(), 0xF0);

    // Cancel leaves the byte alone, whatever was chosen.
    RunWizard(
        inputs, 2, [](TfrmWizard* w) { Click(w, "sSpeedButton4"); }, "ToolButton3", &opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Image().InputsByte(), 0xF0);
}

TEST_F(PageTest, WizardOpensWithTheJumperUpAndShowsItsTexts) {
    Image().SetByte(Image::InputsOffset, 0x0F);
    TfrmWizard wizard(state, Image(), 1, window.get());
    EXPECT_EQ(wizard.windowTitle(), Text(179));
    EXPECT_EQ(wizard.findChild<QLabel*>("lblDescrizione")->text(), Text(182));
    EXPECT_FALSE(wizard.WizardState().JumperLower);
    EXPECT_FALSE(wizard.findChild<QLabel*>("PaintBox1")->pixmap().isNull());
    EXPECT_FALSE(wizard.findChild<QLabel*>("PaintBox2")->pixmap().isNull());
    Click(&wizard, "sSpeedButton3");
    EXPECT_EQ(wizard.WizardState().Picture, 3);
    EXPECT_EQ(wizard.findChild<QLabel*>("lblDescrizione")->text(), Text(182));
    for (const char* name :
         {"sSpeedButton1", "sSpeedButton2", "sSpeedButton3", "sSpeedButton4", "ToolButton1", "ToolButton3"})
        EXPECT_FALSE(wizard.findChild<QToolButton*>(name)->accessibleName().isEmpty()) << name;
    Click(&wizard, "ToolButton1");
    EXPECT_EQ(Image().InputsByte(), 0x0F); // picture 3 is high: bit 0 stays set
}

// The wizard opens at its first picture whatever is set, so it shows beside it the polarity
// the input has now (icon and name, as the inputs grid) and whether OK would change it.
TEST_F(PageTest, WizardShowsTheInputsPolarityAndWhatOkWouldDo) {
    const QString shots = qEnvironmentVariable("TALVO_GRAB_DIR");
    const struct {
        uint8_t inputs;
        int input;
        bool high; // as set now
    } cases[] = {{0x04, 3, true}, {0xFB, 3, false}};
    for (const char* language : {"English", "Italiano"}) {
        ASSERT_TRUE(state.Catalogue.LoadLanguage(SourceLanguageDir(), language));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + (c.high ? " high" : " low"));
            Image().SetByte(Image::InputsOffset, c.inputs);
            TfrmWizard wizard(state, Image(), c.input, window.get());
            const auto label = [&](const char* name) { return wizard.findChild<QLabel*>(name); };
            const auto icon = [](bool high) {
                return PageIcons::Output(high ? PageIcons::PolarityHigh : PageIcons::PolarityLow).cacheKey();
            };
            const auto name = [&](bool high) { return state.LangText(high ? 892 : 891); };
            // Opened as always, at the first picture with the jumper up (a low wiring).
            EXPECT_EQ(wizard.WizardState().Picture, 0);
            EXPECT_EQ(label("lblNow")->text(), name(c.high));
            EXPECT_EQ(label("imgNow")->pixmap().cacheKey(), icon(c.high));
            EXPECT_EQ(label("imgNow")->accessibleName(), state.LangText(662) + ": " + name(c.high));
            EXPECT_EQ(label("lblAfter")->text(), name(false));
            EXPECT_EQ(label("imgAfter")->pixmap().cacheKey(), icon(false));
            EXPECT_EQ(label("lblOutcome")->text(), state.LangText(c.high ? 664 : 665).arg(c.input));
            if (!shots.isEmpty()) {
                wizard.show();
                wizard.grab().save(
                    QString("%1/wizard-%2-%3.png").arg(shots, language, c.high ? "high" : "low"));
            }
            // The next wiring is a high one: the rows follow the picture, the input's stays.
            Click(&wizard, "sSpeedButton4");
            EXPECT_EQ(label("lblNow")->text(), name(c.high));
            EXPECT_EQ(label("lblAfter")->text(), name(true));
            EXPECT_EQ(label("imgAfter")->pixmap().cacheKey(), icon(true));
            EXPECT_EQ(label("lblOutcome")->text(), state.LangText(c.high ? 665 : 664).arg(c.input));
            // Cancel changes nothing, whatever was shown.
            Click(&wizard, "ToolButton3");
            EXPECT_EQ(Image().InputsByte(), c.inputs);
        }
    }
}
