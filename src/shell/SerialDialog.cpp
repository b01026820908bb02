/*
 * Builds and runs the serial-port dialog. The constructor probes the ports once, keeps them in
 * ports_ in list order and fills the combo box row by row, so a row index is also an index into
 * ports_. When the link's current port is absent from the probe, a marked entry for it is inserted
 * and its row is kept in missing_. The check button runs the port check on the chosen entry and
 * shows the findings in a label that stays hidden until then. OK reads the port back from the
 * entry's text, validates it, updates the settings and the link's record, and writes Defaults.ini
 * before closing.
 */
#include "SerialDialog.h"

#include "AppState.h"
#include "SerialPort.h"
#include "Settings.h"
#include "SettingsTexts.h"
#include "UiHost.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

TfrmSerial::TfrmSerial(TAppState& state, TComm& comm, const TProbe& probe, QWidget* parent)
    : QDialog(parent), state_(state), comm_(comm) {
    setObjectName("frmSerial");
    setWindowTitle(state.LangText(15));

    cbPort_ = new QComboBox(this); // a drop-down list: choose only, no typing
    cbPort_->setObjectName("cbPort");
    cbPort_->setEditable(false);
    lblPort_ = new QLabel(state.LangText(16), this);
    lblPort_->setBuddy(cbPort_);
    seAttempts_ = new QSpinBox(this);
    seAttempts_->setObjectName("seAttempts");
    // Only what works can be typed: a 0 or a count the device never needs is out of reach.
    seAttempts_->setRange(1, 99);
    lblAttempts_ = new QLabel(state.LangText(17), this);
    lblAttempts_->setBuddy(seAttempts_);

    // An empty catalogue text falls back to the plain English caption, so the button is never
    // blank.
    btnOk_ = new QPushButton(state.Catalogue.Ok.isEmpty() ? QStringLiteral("OK") : state.Catalogue.Ok, this);
    btnOk_->setObjectName("btnOK");
    btnOk_->setToolTip(state.LangText(10));
    btnOk_->setDefault(true);
    btnCancel_ =
        new QPushButton(state.LangText(9).isEmpty() ? QStringLiteral("Cancel") : state.LangText(9), this);
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setToolTip(state.LangText(9));
    btnCheck_ = new QPushButton(state.LangText(381), this);
    btnCheck_->setObjectName("btnCheck");
    lblFindings_ = new QLabel(this);
    lblFindings_->setObjectName("lblFindings");
    lblFindings_->setWordWrap(true);
    lblFindings_->setTextInteractionFlags(Qt::TextSelectableByMouse); // the fixes are commands to copy
    lblFindings_->setAccessibleName(state.LangText(381));
    lblFindings_->hide();
    connect(btnCheck_, &QPushButton::clicked, this, &TfrmSerial::CheckSelectedPort);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmSerial::Confirm);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Probing opens up to 256 devices one after the other; the user waits for it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty probe function means the real probe of the language directory. The wait cursor is
    // restored right after, so each setOverrideCursor has its matching restore.
    ports_ = probe ? probe() : ProbePorts(state.LanguageDir());
    const std::vector<TPortEntry>& ports = ports_;
    QApplication::restoreOverrideCursor();
    // The console's port is listed even when it has vanished (a USB adapter unplugged), marked
    // so, in its place among the others: the list never shows another port, or none, as the
    // one in use, and OK without a choice keeps it.
    const int current = comm.PortNumber;
    const auto sameNumber = [current](const TPortEntry& port) { return port.Number == current; };
    // A link port number below 1 has nothing to re-list.
    if (current >= 1 && std::none_of(ports_.begin(), ports_.end(), sameNumber)) {
        TPortEntry vanished;
        vanished.Number = current;
        vanished.Device = PortDevice(current, state.LanguageDir());
        // The entry goes before the first port with a higher number, so an ascending list stays
        // ascending. Ports 1, 3, 5 with current 4 give 1, 3, 4, 5 and missing_ 2; with current 9
        // the entry goes last and missing_ is 3.
        const auto at = std::find_if(ports_.begin(), ports_.end(),
                                     [current](const TPortEntry& port) { return port.Number > current; });
        missing_ = int(at - ports_.begin());
        ports_.insert(at, vanished);
    }
    // ports refers to ports_, which already holds the inserted entry, so combo rows and ports_
    // indices line up.
    for (const TPortEntry& port : ports) {
        const int row = cbPort_->count();
        if (row == missing_) {
            cbPort_->addItem(PortEntryText(port, {}) + QStringLiteral(" - ") + state.LangText(666));
            cbPort_->setItemData(row, state.LangText(667), Qt::ToolTipRole);
            cbPort_->setItemData(row, QColor(0xb0, 0x00, 0x20), Qt::ForegroundRole);
            continue;
        }
        cbPort_->addItem(PortEntryText(port, state.LangText(138), state.LangText(410)));
        if (port.Busy && !port.Reason.isEmpty())
            cbPort_->setItemData(row, port.Reason, Qt::ToolTipRole);
    }
    const auto selected = std::find_if(ports_.begin(), ports_.end(), sameNumber);
    // -1 leaves nothing selected, for example when the link's port number is below 1 and no probed
    // port has it.
    cbPort_->setCurrentIndex(selected == ports_.end() ? -1 : int(selected - ports_.begin()));
    cbPort_->setToolTip(cbPort_->currentIndex() == missing_ ? state.LangText(667) : QString());
    connect(cbPort_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index >= 0 test keeps an empty selection from matching missing_ when missing_ is -1.
        cbPort_->setToolTip(index >= 0 && index == missing_ ? state_.LangText(667) : QString());
    });
    // A stored count outside the spin box's range is pulled into it: 0 shows as 1, and 120 shows
    // as 99.
    seAttempts_->setValue(std::clamp(int(state.Settings.Attempts), 1, 99));

    auto* grid = new QGridLayout;
    grid->addWidget(lblPort_, 0, 0);
    grid->addWidget(cbPort_, 0, 1);
    grid->addWidget(lblAttempts_, 1, 0);
    grid->addWidget(seAttempts_, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCheck_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(lblFindings_);
    layout->addLayout(buttons);
    ApplyWindowMenuTexts(this, state.Catalogue);
}

std::vector<TDoctorFinding> TfrmSerial::CheckSelectedPort() {
    // The device the list found for the entry; the port map's for the link's port when none is
    // selected.
    const int index = cbPort_->currentIndex();
    const bool listed = index >= 0 && size_t(index) < ports_.size();
    // Without a selection, the check runs on the link's own port, with the device the port map
    // gives for it.
    const int port = listed ? ports_[size_t(index)].Number : comm_.PortNumber;
    const QString device = listed ? ports_[size_t(index)].Device : PortDevice(port, state_.LanguageDir());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<TDoctorFinding> findings = CheckPort(QStringLiteral("COM%1").arg(port), device, DoctorEnv, state_.Catalogue);
    QApplication::restoreOverrideCursor();
    // stable_partition puts problem findings first and keeps the order within each group.
    std::stable_partition(findings.begin(), findings.end(), [](const TDoctorFinding& f) { return f.Problem; });
    QStringList html;
    for (const TDoctorFinding& f : findings) {
        // Texts are HTML-escaped because they are joined into HTML. Problems are bold, and a fix
        // follows on its own line through the %1 of text 397.
        QString item = (f.Problem ? QStringLiteral("<b>%1</b>") : QStringLiteral("%1")).arg(f.Text.toHtmlEscaped());
        if (!f.Fix.isEmpty())
            item += QStringLiteral("<br>") + state_.LangText(397).arg(f.Fix.toHtmlEscaped());
        html << item;
    }
    lblFindings_->setText(html.join(QStringLiteral("<br><br>")));
    lblFindings_->show();
    adjustSize();
    return findings;
}

void TfrmSerial::showError(const QString& text) {
    // Without a UI host the error is not shown, though Confirm still returns false.
    if (state_.Ui)
        state_.Ui->MsgBox(text, MsgKind::Error, MsgButtons::Ok);
}

bool TfrmSerial::Confirm() {
    // The port number is parsed from the entry's text, not taken from ports_. No selection counts
    // as -1.
    const int port = cbPort_->currentIndex() < 0 ? -1 : PortFromEntry(cbPort_->currentText());
    if (port < 0) {
        showError(state_.LangText(724));
        return false;
    }
    // The setting holds one byte: a port above 255 would silently become another port.
    if (port < 1 || port > 255) {
        showError(state_.LangText(725).arg(port));
        return false;
    }
    state_.Settings.ComPort = uint8_t(port);
    comm_.PortNumber = state_.Settings.ComPort;
    state_.Settings.Attempts = uint8_t(seAttempts_->value());
    // The file is written only after both values are set in memory. If the write fails, the dialog
    // stays open with the error shown.
    if (!WriteDefaults(state_.LanguageDir(), state_.Settings, 0)) {
        showError(SettingsUnwritable(state_.LanguageDir(), &state_.Catalogue));
        return false;
    }
    accept();
    return true;
}

void ShowSerialDialog(TAppState& state, TComm& comm, QWidget* parent) {
    // An empty probe makes the dialog run the real port probe. exec blocks until OK or Cancel.
    TfrmSerial dialog(state, comm, {}, parent);
    dialog.exec();
}
