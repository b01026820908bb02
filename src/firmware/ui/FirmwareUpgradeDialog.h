#pragma once
// The firmware upgrade dialog: the user picks a firmware file and starts the upgrade of the
// device's board section; the dialog prepares the serial port around the upgrade. Progress
// and messages come from the upgrade itself, through the main window's progress display and
// message boxes (the state's user-interface host).

#include <QDialog>
#include <functional>

struct TAppState;
struct TComm;
struct TLink;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

class TfrmFirmwareUpgrade : public QDialog {
    Q_OBJECT
public:
    // comm: the link's one port record; state: texts, user-interface host, ProgressCaption.
    TfrmFirmwareUpgrade(TComm& comm, TAppState& state, QWidget* parent = nullptr);
    // Leaves the port record marked closed with the link's line settings.
    ~TfrmFirmwareUpgrade() override;

    // Test seam: asks for a firmware file (parent, caption, start directory, filter) and
    // returns its name, empty when cancelled. A file dialog unless replaced.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> ChooseFile;

    // The steps of the dialog, also reached by its buttons.
    void eCodeSourceChange();
    void BtnBrowseClick();
    void ToolButton1Click();
    // Closes the dialog, unless an upgrade runs.
    void reject() override;
    // Stops the running upgrade at its next wait or block; says what the device holds.
    void CancelUpgrade();

    QLineEdit* eCodeSource;
    QToolButton* BtnBrowse;
    QToolButton* ToolButton1; // start
    QToolButton* ToolButton4; // close
    QToolButton* btnCancel;   // cancel, shown while an upgrade runs

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TComm& comm_;
    TAppState& state_;
    QGroupBox* groupBox_;
    QLabel* label_;
    bool running_ = false;
    TLink* link_ = nullptr; // the link of the running upgrade

    void SetTexts();
};

// Shows the dialog modally over parent and destroys it when it closes.
void ShowFirmwareUpgrade(TComm& comm, TAppState& state, QWidget* parent = nullptr);
