#pragma once
// The wiring wizard: a modal dialog in which the installer sets the input jumper's position
// and picks the picture of how the input terminal is wired; OK stores the polarity that
// belongs to that wiring into the inputs byte of the image.

#include "WiringWizardRules.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QToolButton;
struct TAppState;

class TfrmWizard : public QDialog {
    Q_OBJECT
  public:
    // For input 1..4 of image; texts from the state's catalogue.
    TfrmWizard(TAppState& state, TConfigImage& image, int input, QWidget* parent = nullptr);

    const TWizardState& WizardState() const { return state_; }

    void sSpeedButton1Click(); // jumper up
    void sSpeedButton2Click(); // jumper down
    void sSpeedButton3Click(); // previous wiring
    void sSpeedButton4Click(); // next wiring
    void ToolButton1Click();   // OK
    void ToolButton3Click();   // cancel

  private:
    TAppState& app_;
    TConfigImage& image_;
    TWizardState state_;

    QGroupBox* sGroupBox1 = nullptr;
    QGroupBox* sGroupBox2 = nullptr;
    QToolButton* sSpeedButton1 = nullptr;
    QToolButton* sSpeedButton2 = nullptr;
    QToolButton* sSpeedButton3 = nullptr;
    QToolButton* sSpeedButton4 = nullptr;
    QLabel* PaintBox1 = nullptr;
    QLabel* PaintBox2 = nullptr;
    QLabel* lblDescrizione = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    // The input's polarity as the image holds it, the one the shown wiring stands for, and
    // whether OK changes it: the wizard opens at its first picture whatever is set.
    QGroupBox* sGroupBox3 = nullptr;
    QLabel* lblNowCaption = nullptr;
    QLabel* imgNow = nullptr;
    QLabel* lblNow = nullptr;
    QLabel* lblAfterCaption = nullptr;
    QLabel* imgAfter = nullptr;
    QLabel* lblAfter = nullptr;
    QLabel* lblOutcome = nullptr;

    void BuildPolarityGroup();
    void SetTexts();
    void ShowState();
};
