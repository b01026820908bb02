#pragma once
// The serial-port dialog: lists the COM ports found on this machine (busy ones marked), lets
// the user choose one and the number of attempts per request, and stores both in
// Defaults.ini. The main window shows it from Options -> Serial ports (ShowSerialDialog).

#include "Doctor.h"
#include "PortProbe.h"

#include <QDialog>
#include <functional>
#include <vector>

struct TAppState;
struct TComm;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TfrmSerial : public QDialog {
    Q_OBJECT
  public:
    // The ports to list; ProbePorts on the language directory when not given (test seam).
    using TProbe = std::function<std::vector<TPortEntry>()>;

    // state: settings, catalogue and the user-interface host that shows errors; comm: the
    // link's own record, whose port number OK changes. The probe runs here, before showing.
    TfrmSerial(TAppState& state, TComm& comm, const TProbe& probe = {}, QWidget* parent = nullptr);

    // The check button: runs the port check on the selected port and shows its findings below
    // the fields (problems first, each with its fix). Returns the findings.
    std::vector<TDoctorFinding> CheckSelectedPort();
    // Where the check learns about the system (test seam).
    TDoctorEnv DoctorEnv = TDoctorEnv::System();

    // The OK command: stores the choice and closes the dialog; false (the dialog stays open)
    // when no usable port is selected or Defaults.ini cannot be written, after showing why.
    bool Confirm();

    QComboBox* PortList() const { return cbPort_; }
    // Row of the console's own port, listed although the probe did not find it; -1 when found.
    int MissingRow() const { return missing_; }
    QSpinBox* AttemptsField() const { return seAttempts_; }
    QPushButton* OkButton() const { return btnOk_; }
    QPushButton* CancelButton() const { return btnCancel_; }
    QPushButton* CheckButton() const { return btnCheck_; }
    QLabel* FindingsLabel() const { return lblFindings_; }

  private:
    TAppState& state_;
    TComm& comm_;
    QComboBox* cbPort_;
    QSpinBox* seAttempts_;
    QLabel* lblPort_;
    QLabel* lblAttempts_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    QPushButton* btnCheck_;
    QLabel* lblFindings_;
    std::vector<TPortEntry> ports_; // as listed
    int missing_ = -1;              // row of the console's port when the probe did not find it
    void showError(const QString& text);
};

// Shows the dialog modally over parent.
void ShowSerialDialog(TAppState& state, TComm& comm, QWidget* parent = nullptr);
