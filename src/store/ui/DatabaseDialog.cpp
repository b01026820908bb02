/*
 * Builds a modal dialog that chooses between the local table files and a PostgreSQL server, tests
 * the server settings on request and hands back the chosen settings. The constructor lays out two
 * radio buttons, a form of server fields inside serverBox_, a test button with a result label, and
 * OK and Cancel. It then checks one radio button from current.Engine and wires the signals.
 * updateEnabled makes the server fields and the test button usable only while the server choice is
 * checked. TestConnection runs checker_ on a server built from Chosen(), shows the outcome in
 * green or red, and records the tested settings, the pass flag and the text; OkClick reuses that
 * record and tests again only when the settings changed since.
 */
#include "DatabaseDialog.h"

#include "AppState.h"
#include "DbServer.h"
#include "StoreTexts.h"
#include "UiHost.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Drops at most one trailing colon, so "Port::" would become "Port:"; a caption with no colon is
// returned as it is.
QString Bare(QString caption) {
    // "Host:" names its field "Host".
    if (caption.endsWith(':'))
        caption.chop(1);
    return caption;
}
} // namespace

TfrmDatabase::TfrmDatabase(TAppState& state, const TDatabaseSettings& current, TChecker checker,
                           QWidget* parent)
    : QDialog(parent), state_(state),
      checker_(checker ? std::move(checker) : TChecker([this](const TDbServer& server) {
          return CheckServer(server, &state_.Catalogue);
      })) {
    setObjectName("frmDatabase");
    setWindowTitle(state.LangText(452));
    auto* layout = new QVBoxLayout(this);

    rbLocal_ = new QRadioButton(state.LangText(453), this);
    rbServer_ = new QRadioButton(state.LangText(454), this);
    for (QRadioButton* rb : {rbLocal_, rbServer_}) {
        rb->setAccessibleName(rb->text());
        layout->addWidget(rb);
    }

    serverBox_ = new QWidget(this);
    auto* form = new QFormLayout(serverBox_);
    form->setContentsMargins(24, 0, 0, 0);
    // Every field is created inside serverBox_, so enabling or disabling serverBox_ in
    // updateEnabled covers all five fields at once.
    auto field = [&](int caption, const QString& value, const char* name) {
        auto* edit = new QLineEdit(value, serverBox_);
        edit->setObjectName(name);
        edit->setAccessibleName(Bare(state.LangText(caption)));
        form->addRow(state.LangText(caption), edit);
        return edit;
    };
    edHost_ = field(455, current.Host, "edHost");
    // A port of zero or less shows as an empty field so that the placeholder appears; Chosen reads
    // an empty field back as 0.
    edPort_ = field(456, current.Port > 0 ? QString::number(current.Port) : QString(), "edPort");
    // The validator keeps typed input to port numbers from 1 to 65535.
    edPort_->setValidator(new QIntValidator(1, 65535, edPort_));
    edPort_->setPlaceholderText("5432");
    edName_ = field(457, current.Name, "edName");
    edUser_ = field(458, current.User, "edUser");
    edService_ = field(459, current.Service, "edService");
    layout->addWidget(serverBox_);

    auto* note = new QLabel(state.LangText(461), this);
    note->setWordWrap(true);
    note->setAccessibleName(note->text());
    layout->addWidget(note);

    auto* testRow = new QHBoxLayout;
    btnTest_ = new QPushButton(state.LangText(460), this);
    btnTest_->setAccessibleName(btnTest_->text());
    testRow->addWidget(btnTest_);
    testRow->addStretch();
    layout->addLayout(testRow);
    lblResult_ = new QLabel(this);
    lblResult_->setWordWrap(true);
    lblResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblResult_->setMinimumHeight(fontMetrics().height() * 3);
    lblResult_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblResult_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk_ = new QPushButton(state.LangText(8), this);
    btnCancel_ = new QPushButton(state.LangText(9), this);
    for (QPushButton* b : {btnOk_, btnCancel_}) {
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    btnOk_->setDefault(true);
    layout->addLayout(buttons);

    // The engine name is compared without regard to case, so "postgresql" also selects the server
    // option; any other engine name, including an empty one, selects the local option.
    const bool server = current.Engine.compare("PostgreSQL", Qt::CaseInsensitive) == 0;
    (server ? rbServer_ : rbLocal_)->setChecked(true);
    // Only rbServer_ is connected: both radio buttons have the same parent and are auto-exclusive,
    // so every switch between them toggles rbServer_.
    connect(rbServer_, &QRadioButton::toggled, this, &TfrmDatabase::updateEnabled);
    connect(btnTest_, &QPushButton::clicked, this, [this] { TestConnection(); });
    connect(btnOk_, &QPushButton::clicked, this, &TfrmDatabase::OkClick);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The radio button was checked before the connection existed, so the enabled state is applied
    // here once by hand.
    updateEnabled();
    setMinimumWidth(460);
}

void TfrmDatabase::updateEnabled() {
    const bool server = rbServer_->isChecked();
    serverBox_->setEnabled(server);
    btnTest_->setEnabled(server);
    // Clearing the result keeps an outcome from staying on screen next to a choice it was not made
    // for.
    lblResult_->clear();
}

TDatabaseSettings TfrmDatabase::Chosen() const {
    // Only the engine and the five text fields are replaced below; every other field keeps its
    // stored value.
    TDatabaseSettings d = state_.Settings.Database; // TLS and time-out settings are kept as they are
    d.Engine = rbServer_->isChecked() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
    d.Host = edHost_->text().trimmed();
    // toInt gives 0 for an empty or non-numeric text, so an empty port field yields Port 0.
    d.Port = edPort_->text().trimmed().toInt();
    d.Name = edName_->text().trimmed();
    d.User = edUser_->text().trimmed();
    d.Service = edService_->text().trimmed();
    return d;
}

// On success the text joins one sentence for tables present or absent, one for encrypted, remote
// unencrypted or otherwise, and, when trigram search is missing, one more sentence. Each named
// problem has its own text with Detail filled in. DriverMissing, Other and any unlisted value fall
// through to the generic text after the switch.
QString TfrmDatabase::outcomeText(const TServerCheck& check) const {
    switch (check.Problem) {
    case TServerProblem::None:
        return state_.LangText(check.TablesPresent ? 462 : 470) + ' ' +
               state_.LangText(check.Encrypted ? 842 : check.RemoteUnencrypted() ? 844 : 843) +
               (check.NoTrigramSearch ? ' ' + StoreWords(&state_.Catalogue, StoreText::NoTrigramSearch) : QString());
    case TServerProblem::Unreachable:
        return state_.LangText(463).arg(check.Detail);
    case TServerProblem::Authentication:
        return state_.LangText(464).arg(check.Detail);
    case TServerProblem::MissingDatabase:
        return state_.LangText(465).arg(check.Detail);
    case TServerProblem::MissingRights:
        return state_.LangText(466).arg(check.Detail);
    case TServerProblem::DriverMissing:
    case TServerProblem::Other:
        break;
    }
    return state_.LangText(467).arg(check.Detail);
}

QString TfrmDatabase::TestConnection() {
    lblResult_->setStyleSheet(QString());
    lblResult_->setText(state_.LangText(468));
    // repaint paints the waiting text at once, because the check below blocks the event loop until
    // it returns.
    lblResult_->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The check runs synchronously on the GUI thread, with the wait cursor shown only for its
    // duration.
    const TServerCheck check = checker_(*ServerFromSettings(Chosen()));
    QApplication::restoreOverrideCursor();
    const QString text = outcomeText(check);
    lblResult_->setStyleSheet(check.Problem == TServerProblem::None ? "color: #1b6e20;" : "color: #b00020;");
    lblResult_->setText(text);
    lblResult_->setAccessibleName(text);
    // Recording the tested settings lets OkClick skip a second test when nothing was edited since
    // this one.
    tested_ = Chosen();
    testPassed_ = check.Problem == TServerProblem::None;
    testText_ = text;
    return text;
}

void TfrmDatabase::OkClick() {
    if (rbServer_->isChecked()) {
        // A test runs first unless the last tested settings compare equal to the current ones.
        if (!tested_ || !(*tested_ == Chosen()))
            TestConnection();
        // With no UI host no question can be asked, so a failed test is then accepted without
        // asking.
        if (!testPassed_ && state_.Ui) {
            QString question = state_.LangText(873);
            // When the catalogue text is empty, the outcome text itself becomes the question;
            // otherwise the outcome fills the text's placeholder.
            question = question.isEmpty() ? testText_ : question.arg(testText_);
            if (state_.Ui->MsgBox(question, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
                return;
        }
    }
    accept();
}

bool TfrmDatabase::Choose(TAppState& state, QWidget* parent, TDatabaseSettings& chosen) {
    // Passing an empty checker makes the constructor fall back to CheckServer.
    TfrmDatabase dialog(state, state.Settings.Database, {}, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The dialog still exists on the stack after exec returns, so its fields can still be read
    // here.
    chosen = dialog.Chosen();
    return true;
}
