#pragma once
// The phonebook page: entries 1..8 of the phonebook in a list, several of which can be
// edited together in the fields below it; Get reads all 32 entries from the device, Set
// writes them.

#include "PageForm.h"
#include "PhonebookRules.h"

#include <array>

class QAction;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class TEntryNote;
class TFieldEdit;
class TPageHeader;

class TfrmAgenda : public TPageForm {
    Q_OBJECT
  public:
    TfrmAgenda(const TPageContext& context, QWidget* container);

    void SetTexts() override;
    // Closing commits what the fields hold, so that nothing typed is lost.
    void ClosePage() override;
    // After an undo or redo: the list and the fields of the same rows show the image again.
    bool ShowsChangedImage() const override { return true; }
    void ShowImage() override;

    void BtnGetClick();
    void BtnSetClick();
    void Selezionatutto1Click();
    void Invertiselezione1Click();

    // The entries (1..8) the fields belong to.
    std::vector<int> SelectedEntries() const;

  private:
    TPageHeader* pnlHeader;
    QToolButton* ToolButton2;
    QAction *Selezionatutto1, *Invertiselezione1;
    QTreeWidget* ListAgenda;
    QLabel *lblDescrizione, *lblNumero, *lblProt, *lblCustCode;
    TFieldEdit *EDescrizione, *ENumero, *ECustCode;
    // What each field did not take of the last typing or paste.
    TEntryNote *descriptionNote_, *numberNote_, *codeNote_;
    QGroupBox *rbTipo, *sGroupBox1, *sGroupBox2;
    QButtonGroup* tipoGroup_;
    std::array<QRadioButton*, 3> tipoItems_{};
    std::array<QLabel*, 3> legend_{};
    QComboBox* CBProt;

    // One flag per row; these, not the list, decide which entries the fields belong to.
    std::array<bool, Image::EntryCount> selected_{};
    int selectedCount_ = 0;
    // The user chose a type or a protocol since the fields were loaded.
    bool typeEdited_ = false;

    void buildControls();
    void FillList();
    void LoadFields();
    void CommitFields();
    // A change the user made in a control goes into the image at once, as one undo step.
    void storeChange(const QObject* control, int captionText, bool typing);
    void refreshRows();
    void refreshFlags();
    void applySelection();
    Phonebook::TFields fields() const;
    int typeItem() const;
    void setTypeItem(int item);

    void ListAgendaClick();
    void EDescrizioneChange();
    void ENumeroChange();
    void rbTipoClick(int item);
    void CBProtChange(int protocol);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
