#pragma once
// The account form: the active customer's code, name, address, town, telephone, installation
// description and note, and the date of its last save. It edits the account fields of the
// image directly; nothing reaches the database until the customer is saved.

#include "AppState.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// What a field lets in, whether typed or pasted: the code keeps hexadecimal digits only, in
// upper case; the name drops "[" and "]" (they would break the code read back from the tab
// caption); every text is cut to its capacity.
QString FilterAccountCode(const QString& text);
QString FilterAccountName(const QString& text);
// The code as stored: filtered, cut to 10 characters and padded on the left with "0" to 10.
QString PadAccountCode(const QString& text);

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

    // Stores the seven texts into the image and closes with OK.
    void Confirm();

  private:
    TAppState& state_;
    TConfigImage& image_;
    std::function<QString()> newCode_;
};
