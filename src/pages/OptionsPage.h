#pragma once
// The options page: dialling, when and how often voice messages are played, the message
// layout and descriptions, rings and call attempts, the general switches, the inputs and the
// two access codes. The inputs grid and the wiring wizard change CurrentImage at once; every
// other control's change is stored by the same commit as the user makes it (one undo step
// each), and once more when the page closes and before Set, which first finish an edit in
// progress.

#include "OptionsRules.h"
#include "PageForm.h"

#include <QSet>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TPageHeader;
class TDescriptionDelegate;
class TFieldEdit;

class TfrmOpzioni : public TPageForm {
    Q_OBJECT
  public:
    TfrmOpzioni(const TPageContext& context, QWidget* container);
    void SetTexts() override;
    void ClosePage() override { CommitOptions(); }
    // After an undo or redo the controls show the image again.
    bool ShowsChangedImage() const override { return true; }
    void ShowImage() override { LoadOptions(); }

    void LoadOptions();
    void CommitOptions();
    void BtnGetClick();
    void BtnSetClick();

  private:
    TPageHeader* pnlHeader = nullptr;
    QWidget* body_ = nullptr;
    QGroupBox *sGroupBox1 = nullptr, *sGroupBox2 = nullptr, *sGroupBox3 = nullptr, *sGroupBox4 = nullptr,
              *sGroupBox5 = nullptr;
    QCheckBox *CBDisContToni = nullptr, *CBSelImpulsi = nullptr, *CBVivaVoce = nullptr,
              *CBSaltoRisp = nullptr, *CBTonoPSTN = nullptr, *CBConfermaEsito = nullptr,
              *CBChiamaTuttiTLV = nullptr, *CBChiamaTuttiVOX = nullptr;
    QRadioButton *RBSelezione = nullptr, *RBVoceInLinea = nullptr, *rbRitardo = nullptr;
    QButtonGroup* startGroup_ = nullptr;
    QSpinBox *ERitardo = nullptr, *SERipetizioni = nullptr, *SESquilli = nullptr, *SETentativi = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *LblRipetizioni = nullptr, *LblDurata = nullptr,
           *LblSquilli = nullptr, *LblTentativi = nullptr, *LblInst = nullptr, *LblUte = nullptr;
    QComboBox* CBDurata = nullptr;
    QTableWidget* GridMessaggi = nullptr;
    TDescriptionDelegate* descriptionDelegate_ = nullptr;
    QTableWidget* GrigliaIngressi = nullptr;
    TFieldEdit *EInst = nullptr, *EUte = nullptr;
    // The values the user changed since LoadOptions (a spin edit, or the button group of the
    // message start); loading itself changes none.
    QSet<const QObject*> touched_;
    bool loading_ = false;
    bool changing_ = false; // a control is being set by another one's change
    // The delay stored when the controls were loaded: choosing the delay again brings it back,
    // though each choice is stored at once.
    uint8_t storedDelay_ = 0;

    // Stores what the controls show (an edit in progress as it stands).
    void commitValues();
    // A change the user made in a control goes into the image at once, as one undo step.
    void storeChange(const QObject* control, int captionText, bool typing, int part = 0);

    QWidget* BuildLeftColumn(QWidget* parent);
    QWidget* BuildRightColumn(QWidget* parent);
    void BuildMessageGrid(QWidget* parent);
    void BuildInputsGrid(QWidget* parent);
    TFieldEdit* NewCodeEdit(QWidget* parent, const char* name);
    // Notes a spin edit's changes as edits of value, each stored at once as a step named by
    // catalogue text captionText.
    void Track(QSpinBox* spin, const QObject* value, int captionText);

    void RBSelezioneClick();
    void CBDurataChange();
    void RepaintInputs();
    void GrigliaIngressiDblClick(int row, int column);
    void GrigliaIngressiFixedCellClick(int row, int column);
};
