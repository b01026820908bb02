#pragma once
// The "Customer database" dialog behind Options: the customer store in the table files of the
// program directory or in a database on a PostgreSQL server, with a button that tries the
// server and says what failed. The password is never asked for: the server's client takes it
// from ~/.pgpass, PGPASSWORD or a service file.

#include "ServerCheck.h"
#include "Settings.h"

#include <QDialog>
#include <functional>
#include <optional>

struct TAppState;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmDatabase : public QDialog {
    Q_OBJECT
public:
    // The check run by the test button (CheckServer when not given; a test seam).
    using TChecker = std::function<TServerCheck(const TDbServer&)>;

    TfrmDatabase(TAppState& state, const TDatabaseSettings& current, TChecker checker = {}, QWidget* parent = nullptr);

    // The settings the dialog shows now.
    TDatabaseSettings Chosen() const;
    // Runs the connection test and shows its outcome; returns the text shown.
    QString TestConnection();
    // OK: a server is kept only when it passed its test, or when the installer, asked, keeps
    // one that failed it (the test runs first when it was not run for these settings).
    void OkClick();

    QRadioButton* LocalChoice() const { return rbLocal_; }
    QRadioButton* ServerChoice() const { return rbServer_; }
    QLineEdit* HostField() const { return edHost_; }
    QLineEdit* PortField() const { return edPort_; }
    QLineEdit* NameField() const { return edName_; }
    QLineEdit* UserField() const { return edUser_; }
    QLineEdit* ServiceField() const { return edService_; }
    QPushButton* TestButton() const { return btnTest_; }
    QLabel* ResultLabel() const { return lblResult_; }
    QPushButton* OkButton() const { return btnOk_; }

    // Shows the dialog modally; true with the choice in chosen when OK was pressed.
    static bool Choose(TAppState& state, QWidget* parent, TDatabaseSettings& chosen);

private:
    TAppState& state_;
    TChecker checker_;
    QRadioButton *rbLocal_, *rbServer_;
    QLineEdit *edHost_, *edPort_, *edName_, *edUser_, *edService_;
    QPushButton *btnTest_, *btnOk_, *btnCancel_;
    QLabel* lblResult_;
    // The settings last tested, whether they passed, and the outcome shown.
    std::optional<TDatabaseSettings> tested_;
    bool testPassed_ = false;
    QString testText_;
    QWidget* serverBox_;
    void updateEnabled();
    QString outcomeText(const TServerCheck& check) const;
};
