#pragma once
// The account form: the active customer's code, name, address, town, telephone, installation
// description and note, and the date of its last save. It edits the account fields of the
// image directly; nothing reaches the database until the customer is saved.

#include "AppState.h"

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TEntryNote;

class TfrmCustAccount : public QDialog {
    Q_OBJECT
  public:
    TfrmCustAccount(TAppState& state, TConfigImage& image, std::function<QString()> newCode,
                    QWidget* parent = nullptr);

    QLineEdit* EAccount;
    QLineEdit *ENome, *EIndirizzo, *EComune, *ETelefono, *EDesc;
    QPlainTextEdit* ENote;
    QLabel* lblDate;
    QToolButton* sSpeedButton1; // new code
    QToolButton *ToolButton1, *ToolButton3; // OK, Cancel
    // Shown only when the stored code breaks the code rules: what is wrong, and a button
    // that puts the mended code into the field.
    QLabel* lblCodeProblem;
    QToolButton* btnMendCode;
    // What a field did not take of the last typing or paste, one note under each field, in the
    // order of the fields (code, name, address, town, telephone, description, note).
    const std::vector<TEntryNote*>& Notes() const { return notes_; }

    // Stores the seven texts into the image and closes with OK.
    void Confirm();

  private:
    TAppState& state_;
    TConfigImage& image_;
    std::function<QString()> newCode_;
    QString note_; // the note as it was shown
    std::vector<TEntryNote*> notes_;
};
