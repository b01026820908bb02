#pragma once
// Tools -> Replace a phonebook number: the old and the new number, optionally a new type,
// protocol and customer code; Preview lists every stored customer and entry that would change
// and the customers that will be skipped; Apply saves the customers one by one, with a progress
// bar and Cancel between customers, and then says what was saved and what was not, by name.

#include "PhonebookReplace.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

// What the dialog needs of the main window's customer tabs.
struct TReplaceTabs {
    // The codes of the customers open with unsaved changes.
    std::function<QStringList()> UnsavedCodes;
    // A customer was saved with its new number: its open tabs without unsaved changes load it
    // again, so that a later save does not put the old number back.
    std::function<void(const QString& code)> Saved;
};

class TfrmSostituisciNumero : public QDialog {
    Q_OBJECT
  public:
    TfrmSostituisciNumero(TModuloDati& dm, TReplaceTabs tabs, QWidget* parent = nullptr);

    // Plans the change from the fields and shows it; false when the fields are refused or the
    // store could not be read (said above the list).
    bool PreviewClick();
    // Applies the plan shown; false when not every planned change was saved.
    bool ApplyClick();
    // Asks the running Apply to stop before the next customer.
    void CancelClick();

    const std::optional<TReplacePlan>& Plan() const { return plan_; }
    const std::optional<TReplaceOutcome>& Outcome() const { return outcome_; }

    QLineEdit* edNumeroVecchio = nullptr;
    QLineEdit* edNumeroNuovo = nullptr;
    QComboBox* cbTipo = nullptr;       // item 0: unchanged, then the phonebook page's three types
    QComboBox* cbProtocollo = nullptr; // item 0: unchanged, then the eight protocols
    QLineEdit* edCodice = nullptr;     // empty: unchanged
    QPushButton* btnAnteprima = nullptr;
    QPushButton* btnApplica = nullptr;
    QPushButton* btnAnnulla = nullptr;
    QPushButton* btnChiudi = nullptr;
    QTableWidget* GridAnteprima = nullptr; // code, name, entry, description
    QTableWidget* GridSaltati = nullptr;   // code, name, reason
    QLabel* lblEsito = nullptr;            // the plan's size, the refusal, or the run's summary
    QProgressBar* pbAvanzamento = nullptr;
    // Called before each customer of a run: a test presses Cancel here.
    std::function<void(int done)> BeforeCustomer;

  protected:
    void reject() override;

  private:
    TModuloDati& dm_;
    TReplaceTabs tabs_;
    std::optional<TReplacePlan> plan_;
    std::optional<TReplaceOutcome> outcome_;
    bool running_ = false, cancel_ = false;
    void setCaptions();
    void stale();
    void showSkipped(const std::vector<TReplaceSkipped>& skipped);
    void updateButtons();
};
