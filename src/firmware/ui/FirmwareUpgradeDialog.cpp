/*
 * Runs the firmware upgrade dialog: the user picks a .hex file, confirms, and the whole upgrade
 * runs on the GUI thread. ToolButton1Click locks the controls, opens the link and reopens the port
 * at 115200 bit/s. It then calls UpgradeFirmware for the device's board section, waits for the
 * device to restart, and unlocks everything. While it runs, pending events still run, so Cancel
 * and Escape reach CancelUpgrade, which sets the link's CancelRequested flag, and reject refuses
 * to close the dialog. link_ points at the running link only for the length of that call.
 */
#include "FirmwareUpgradeDialog.h"

#include "AppState.h"
#include "Clock.h"
#include "FrameProtocol.h"
#include "HexReader.h"
#include "SerialPort.h"
#include "Transfers.h"
#include "UiHost.h"
#include "UpgradeFirmware.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace {
// Least size; setFixedSize grows it to the layout's minimum hint when the texts need more.
constexpr int DialogHeight = 141;
constexpr int DialogWidth = 440;
// The device waits this long after the stop command before it runs the new firmware; the
// port stays open meanwhile.
constexpr int RestartWaitMs = 2000;
// Baud index used for the upgrade and left in the port record afterwards.
constexpr uint8_t LinkBaudIndex = 11; // 115200 bit/s

QString Text(const TAppState& state, int number, const QString& fallback) {
    const QString t = state.LangText(number);
    return t.isEmpty() ? fallback : t;
}

// Sets the wait pointer for the life of the object.
struct TWaitPointer {
    // The override is restored in the destructor, so an exception leaving the try block also
    // restores the pointer.
    TWaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitPointer() { QApplication::restoreOverrideCursor(); }
};
} // namespace

// ToolButton1 stays disabled until eCodeSourceChange accepts a file name. btnCancel stays hidden
// until an upgrade with an open port is running.
TfrmFirmwareUpgrade::TfrmFirmwareUpgrade(TComm& comm, TAppState& state, QWidget* parent)
    : QDialog(parent), comm_(comm), state_(state) {
    setObjectName("frmFirmwareUpgrade");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    groupBox_ = new QGroupBox(QStringLiteral("Step 1 (Choose hex file)"), this);
    label_ = new QLabel(QStringLiteral("Code source file"), groupBox_);
    eCodeSource = new QLineEdit(groupBox_);
    eCodeSource->setObjectName("eCodeSource");
    eCodeSource->setMaxLength(255);
    label_->setBuddy(eCodeSource);
    BtnBrowse = new QToolButton(groupBox_);
    BtnBrowse->setObjectName("BtnBrowse");
    BtnBrowse->setText(QStringLiteral("..."));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(eCodeSource, 1);
    fileRow->addWidget(BtnBrowse);
    auto* groupLayout = new QVBoxLayout(groupBox_);
    groupLayout->setContentsMargins(8, 4, 8, 6);
    groupLayout->setSpacing(2);
    groupLayout->addWidget(label_);
    groupLayout->addLayout(fileRow);

    ToolButton1 = new QToolButton(this);
    ToolButton1->setObjectName("ToolButton1");
    ToolButton1->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ToolButton1->setAutoRaise(true);
    ToolButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButton1->setEnabled(false);
    ToolButton4 = new QToolButton(this);
    ToolButton4->setObjectName("ToolButton4");
    ToolButton4->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ToolButton4->setAutoRaise(true);
    ToolButton4->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnCancel = new QToolButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    btnCancel->setAutoRaise(true);
    btnCancel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnCancel->hide();
    auto* toolBar = new QHBoxLayout;
    toolBar->setSpacing(2);
    toolBar->addWidget(ToolButton1);
    toolBar->addWidget(btnCancel);
    toolBar->addWidget(ToolButton4);
    toolBar->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addLayout(toolBar);
    layout->addWidget(groupBox_);

    // ChooseFile holds the picker that BtnBrowseClick calls; if it is cleared, Browse does
    // nothing.
    ChooseFile = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };

    connect(eCodeSource, &QLineEdit::textChanged, this, [this] { eCodeSourceChange(); });
    connect(BtnBrowse, &QToolButton::clicked, this, [this] { BtnBrowseClick(); });
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(ToolButton4, &QToolButton::clicked, this, [this] { reject(); });
    connect(btnCancel, &QToolButton::clicked, this, [this] { CancelUpgrade(); });

    // Texts are set before the size is fixed, so the catalogue's captions count toward the minimum
    // size.
    SetTexts();
    const QSize least = minimumSizeHint();
    setFixedSize(std::max(DialogWidth, least.width()), std::max(DialogHeight, least.height()));
}

TfrmFirmwareUpgrade::~TfrmFirmwareUpgrade() {
    // Every start has closed the port already; the record is only marked closed here.
    comm_.Handle = -1;
    // BaudIndex is also set after each run; parity, data bits and stop bits are set only here.
    comm_.BaudIndex = LinkBaudIndex;
    comm_.ParityIndex = 0;
    comm_.DataBitsIndex = 4;
    comm_.StopBitsIndex = 0;
}

void TfrmFirmwareUpgrade::SetTexts() {
    setWindowTitle(Text(state_, 156, QStringLiteral("Firmware upgrade")));
    // The current title is the fallback, so an empty catalogue text keeps the English set in the
    // constructor.
    groupBox_->setTitle(Text(state_, 157, groupBox_->title()));
    label_->setText(Text(state_, 158, label_->text()));
    ToolButton1->setToolTip(state_.LangText(8));
    ToolButton4->setToolTip(state_.LangText(10));
    // Captions beside the icons: what each button does, not only in its tool tip.
    ToolButton1->setText(Text(state_, 411, QStringLiteral("Start upgrade")));
    ToolButton4->setText(Text(state_, 10, QStringLiteral("Close")));
    btnCancel->setText(Text(state_, 9, QStringLiteral("Cancel")));
    // Each accessible name is copied from the caption just set.
    btnCancel->setAccessibleName(btnCancel->text());
    ToolButton1->setAccessibleName(ToolButton1->text());
    ToolButton4->setAccessibleName(ToolButton4->text());
    ApplyWindowMenuTexts(this, state_.Catalogue);
}

// Example: "C:\fw\v2.HEX" or "v2.hex" naming an existing file enables Start; "v2.hex.bak", a
// missing file or a directory named "x.hex" does not.
void TfrmFirmwareUpgrade::eCodeSourceChange() {
    const QString name = eCodeSource->text();
    const QFileInfo file(name);
    ToolButton1->setEnabled(!running_ && !name.isEmpty() && file.isFile() &&
                            name.right(4).toUpper() == ".HEX");
}

void TfrmFirmwareUpgrade::BtnBrowseClick() {
    // Both spellings: names are told apart by letter case on this system, the .hex rule is not.
    const QString filter = state_.LangText(159) + QStringLiteral(" (*.hex *.HEX)");
    // setText fires textChanged, so eCodeSourceChange re-checks the chosen name; a cancelled
    // picker returns empty and the field stays as it was.
    const QString chosen =
        ChooseFile ? ChooseFile(this, windowTitle(), QDir::currentPath(), filter) : QString();
    if (!chosen.isEmpty())
        eCodeSource->setText(QDir::toNativeSeparators(chosen));
}

void TfrmFirmwareUpgrade::ToolButton1Click() {
    // running_ stops a second start through events that run during the upgrade.
    if (running_ || !ToolButton1->isEnabled())
        return;
    // Flashing replaces the device's firmware: the user confirms the file and the port first.
    const QFileInfo file(eCodeSource->text());
    // The device path is shown when the record has one, otherwise COM and the port number.
    const QString port =
        comm_.DevicePath.isEmpty() ? QStringLiteral("COM%1").arg(comm_.PortNumber) : comm_.DevicePath;
    // Without a user interface there is no question, and the upgrade starts at once.
    if (state_.Ui &&
        state_.Ui->MsgBox(Text(state_, 658, QStringLiteral("Load the firmware file %1 (%2 bytes) into the device on %3?"))
                              .arg(QDir::toNativeSeparators(file.fileName()))
                              .arg(file.size())
                              .arg(port),
                          MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // The controls are locked before any event can run, so the file name and the dialog stay fixed
    // during the upgrade.
    running_ = true;
    ToolButton1->setEnabled(false);
    ToolButton4->setEnabled(false);
    BtnBrowse->setEnabled(false);
    eCodeSource->setReadOnly(true);

    bool completed = false;
    TLink link(comm_, state_);
    // A port that cannot be opened has been reported (text 87): nothing could answer there.
    const bool opened = OpenLink(link);
    // link_ points at this local link until it is reset below, before the link goes out of scope.
    link_ = &link;
    btnCancel->setEnabled(true);
    // Cancel is shown only with an open port; enabling it first undoes the disabling left by an
    // earlier cancel.
    btnCancel->setVisible(opened);
    if (opened) {
        TWaitPointer wait;
        try {
            // The port is closed and reopened so the upgrade runs at 115200 bit/s.
            CommClose(comm_);
            comm_.BaudIndex = LinkBaudIndex;
            CommOpen(comm_);
            const TUpgradeResult result =
                UpgradeFirmware(link, eCodeSource->text(), false, false, Firmware::TalvoSection);
            // After a sequence that reached the device and was not cancelled, the port stays open
            // for RestartWaitMs in slices, with events running; Cancel ends the wait early.
            if (result.Outcome != UpgradeOutcome::NotStarted && result.Outcome != UpgradeOutcome::Cancelled)
                for (int waited = 0; waited < RestartWaitMs && !link.CancelRequested; waited += IdleSliceMs) {
                    CommClock(comm_).SleepMs(IdleSliceMs);
                    if (state_.Ui)
                        state_.Ui->ProcessMessages();
                }
            // Unconfirmed counts as not completed, so no success message follows.
            completed = result.Outcome == UpgradeOutcome::Completed;
        } catch (const std::exception& e) {
            // An exception from the port or the sequence is shown as an error; the cleanup below
            // still runs.
            if (state_.Ui)
                state_.Ui->MsgBox(QString::fromLocal8Bit(e.what()), MsgKind::Error, MsgButtons::Ok);
        }
    }
    // CloseLink runs whether or not the link opened.
    CloseLink(link);
    comm_.BaudIndex = LinkBaudIndex;
    if (state_.Ui)
        state_.Ui->Progress(Progress::Hide);
    link_ = nullptr;
    btnCancel->hide();

    running_ = false;
    ToolButton4->setEnabled(true);
    BtnBrowse->setEnabled(true);
    eCodeSource->setReadOnly(false);
    // Start is re-checked, since the file may have changed during the run.
    eCodeSourceChange();
    // Failures have said why as they happened; success is said too.
    if (completed && state_.Ui)
        state_.Ui->ShowPlainMessage(Text(state_, 408, QStringLiteral("The firmware upgrade completed successfully.")));
}

// Close, and Escape when no upgrade runs, both end here.
void TfrmFirmwareUpgrade::reject() {
    // The upgrade runs on this thread and lets pending events run as it goes; the dialog
    // cannot go away under it.
    if (!running_)
        QDialog::reject();
}

void TfrmFirmwareUpgrade::keyPressEvent(QKeyEvent* event) {
    // Escape stops a running upgrade, as Cancel does; otherwise it closes the dialog.
    if (running_ && event->key() == Qt::Key_Escape) {
        CancelUpgrade();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmFirmwareUpgrade::CancelUpgrade() {
    // Does nothing outside a run or before link_ is set. The flag is read by the sequence between
    // frames and by the restart wait.
    if (!running_ || !link_)
        return;
    link_->CancelRequested = true;
    // Disabled so further clicks do nothing; ToolButton1Click enables it again at the next start.
    btnCancel->setEnabled(false);
}

// Modal; the dialog is destroyed on return, and its destructor resets the port record.
void ShowFirmwareUpgrade(TComm& comm, TAppState& state, QWidget* parent) {
    TfrmFirmwareUpgrade dialog(comm, state, parent);
    dialog.exec();
}
