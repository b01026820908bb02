#include "VoiceMessagesPage.h"

#include "Clock.h"
#include "PageHeader.h"
#include "TableAccess.h"
#include "Transfers.h"
#include "VoiceMessagesRules.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kFirstTable = 500; // message n is table 500 + n
constexpr uint8_t kRecordCommand = 0x55;
constexpr int kTickMs = 100;

// The record button's mark: a red dot.
QIcon RecordIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(120, 0, 0));
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

int TableOf(QObject* sender) {
    return sender ? sender->property("Tag").toInt() : 0;
}
} // namespace

TfrmMessaggi::TfrmMessaggi(const TPageContext& context, QWidget* container) : TPageForm(context, container) {
    setObjectName("frmMessaggi");
    pnlHeader_ = new TPageHeader(this);

    auto* list = new QWidget(this);
    list->setObjectName("pnlMessaggi");
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    const QIcon play = style()->standardIcon(QStyle::SP_MediaPlay);
    const QIcon record = RecordIcon();
    const QIcon stop = style()->standardIcon(QStyle::SP_MediaStop);
    for (int n = 1; n <= 8; ++n) {
        TMessageControls& m = messages_[n - 1];
        m.Panel = new QFrame(list);
        m.Panel->setObjectName(n == 1 ? QStringLiteral("PnlMsg1") : QStringLiteral("pnlMsg%1").arg(n));
        m.Panel->setFrameShape(QFrame::StyledPanel);
        m.Label = new QLabel(m.Panel);
        m.Label->setObjectName(QStringLiteral("L%1").arg(n));
        // Room for the longest caption, 24 characters.
        m.Label->setMinimumWidth(m.Label->fontMetrics().horizontalAdvance(QString(24, 'n')));
        m.Play = makeButton(m.Panel, QStringLiteral("P%1").arg(n), play, kFirstTable + n);
        m.Record = makeButton(m.Panel, QStringLiteral("R%1").arg(n), record, kFirstTable + n);
        m.Stop = makeButton(m.Panel, QStringLiteral("S%1").arg(n), stop, kFirstTable + n);
        connect(m.Play, &QToolButton::clicked, this, [this, b = m.Play] { P1Click(b); });
        connect(m.Record, &QToolButton::clicked, this, [this, b = m.Record] { R1Click(b); });
        connect(m.Stop, &QToolButton::clicked, this, [this, b = m.Stop] { S1Click(b); });
        auto* row = new QHBoxLayout(m.Panel);
        row->setContentsMargins(6, 2, 2, 2);
        row->addWidget(m.Label, 1);
        row->addWidget(m.Play);
        row->addWidget(m.Record);
        row->addWidget(m.Stop);
        // Nothing of a message shows before the page knows the layout.
        m.Panel->hide();
        listLayout->addWidget(m.Panel);
    }

    lblMessage_ = new QLabel(this);
    lblMessage_->setObjectName("lblMessage");
    PBTempo_ = new QProgressBar(this);
    PBTempo_->setObjectName("PBTempo");
    PBTempo_->setRange(0, 1);
    PBTempo_->setValue(0);
    PBTempo_->setFormat(QStringLiteral("%v / %m s"));
    PBTempo_->setTextVisible(false); // seconds are shown only while the bar runs
    // The bar appears while a message plays or records; its place is kept meanwhile.
    QSizePolicy kept = PBTempo_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    PBTempo_->setSizePolicy(kept);
    PBTempo_->hide();
    Timer1_ = new QTimer(this);
    Timer1_->setObjectName("Timer1");
    Timer1_->setInterval(kTickMs);
    connect(Timer1_, &QTimer::timeout, this, &TfrmMessaggi::Timer1Timer);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(list);
    column->addSpacing(8);
    column->addWidget(lblMessage_);
    column->addWidget(PBTempo_);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->addLayout(column);
    body->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlHeader_);
    layout->addLayout(body);
    layout->addStretch(1);
    SetTexts();
}

QToolButton* TfrmMessaggi::makeButton(QWidget* parent, const QString& name, const QIcon& icon, int table) {
    auto* button = new QToolButton(parent);
    MarkStartsExchange(button);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setProperty("Tag", table);
    return button;
}

void TfrmMessaggi::SetTexts() {
    pnlHeader_->SetTexts(State.Catalogue, 28);
    for (int n = 1; n <= 8; ++n) {
        const TMessageControls& m = messages_[n - 1];
        const std::pair<QToolButton*, int> hints[] = {{m.Play, 362}, {m.Record, 363}, {m.Stop, 364}};
        for (const auto& [button, text] : hints) {
            button->setToolTip(LangText(text));
            button->setAccessibleName(LangText(text) + " #" + QString::number(n));
        }
    }
    PBTempo_->setAccessibleName(LangText(366));
    lblMessage_->setAccessibleName(LangText(28));
}

void TfrmMessaggi::showEvent(QShowEvent* event) {
    TPageForm::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmMessaggi::FormShow() {
    pnlHeader_->SetTexts(State.Catalogue, 28);
    setUpdatesEnabled(false);
    lblMessage_->clear();
    for (int n = 1; n <= 8; ++n) {
        messages_[n - 1].Label->setText(MessageLabel(n, Image().MessageDescription(n)));
        messages_[n - 1].Label->setAccessibleName(messages_[n - 1].Label->text().trimmed());
    }
    const int shown = MessagesOfLayout(Image().MessageLayout());
    for (int n = 1; n <= 8; ++n)
        messages_[n - 1].Panel->setVisible(n <= shown);
    setUpdatesEnabled(true);
}

void TfrmMessaggi::startBar(int seconds, const QString& status) {
    startMs_ = Clock.NowMs();
    lblMessage_->setText(status + "...");
    maximum_ = seconds;
    // A range of 0..0 would turn the bar into a busy indicator; a play time of 0 ends at the
    // first tick anyway.
    PBTempo_->setRange(0, qMax(seconds, 1));
    PBTempo_->setValue(0);
    PBTempo_->setTextVisible(true);
    PBTempo_->show();
    Timer1_->start();
}

void TfrmMessaggi::stopBar() {
    Timer1_->stop();
    PBTempo_->setValue(0);
    PBTempo_->setTextVisible(false);
    PBTempo_->hide();
    lblMessage_->clear();
}

void TfrmMessaggi::P1Click(QObject* sender) {
    const int table = TableOf(sender);
    if (table <= kFirstTable)
        return;
    TExchangeGuard guard(State, Link, this, true);
    if (guard.Refused())
        return;
    CloseLink(Link);
    if (OpenLink(Link)) {
        // Reading the message's record is the play command; its first byte is the playing
        // time in seconds.
        uint8_t block[Table::BlockSize]{};
        if (ReadTable(Link, uint16_t(table), 1, block))
            startBar(block[0], LangText(119));
        else
            Ui().MsgBox(State.ErrorText, MsgKind::Warning, MsgButtons::Ok);
    }
    CloseLink(Link);
}

void TfrmMessaggi::R1Click(QObject* sender) {
    const int table = TableOf(sender);
    if (table <= kFirstTable)
        return;
    TExchangeGuard guard(State, Link, this, true);
    if (guard.Refused())
        return;
    CloseLink(Link);
    QScopedValueRollback longTimeout(Link.LongTimeout, true);
    if (OpenLink(Link)) {
        lblMessage_->setText(LangText(120) + "...");
        // A record whose first byte is 0x55 is the record command.
        uint8_t block[Table::BlockSize]{};
        block[0] = kRecordCommand;
        if (WriteTable(Link, uint16_t(table), 1, block)) {
            startBar(MessageSeconds(Image().MessageLayout(), table - kFirstTable), LangText(121));
        } else {
            Ui().MsgBox(State.ErrorText, MsgKind::Warning, MsgButtons::Ok);
            lblMessage_->clear();
        }
    }
    CloseLink(Link);
}

void TfrmMessaggi::S1Click(QObject* sender) {
    const int table = TableOf(sender);
    // Stop works whether or not the bar runs. While another exchange is still on the line
    // (a play or record command of this page, or a transfer) it would close the port under
    // that exchange and clear its flags, so it waits for the user's next press.
    if (table <= kFirstTable)
        return;
    TExchangeGuard guard(State, Link, this);
    if (guard.Refused())
        return;
    CloseLink(Link);
    if (OpenLink(Link)) {
        Link.LongTimeout = true;
        // A table-information request for the message's table is the stop command; its answer
        // is not needed.
        TTableInfo info;
        if (!GetTableInfo(Link, uint16_t(table), info))
            Ui().MsgBox(State.ErrorText, MsgKind::Warning, MsgButtons::Ok);
        Link.LongTimeout = false;
    }
    CloseLink(Link);
    stopBar();
}

void TfrmMessaggi::Timer1Timer() {
    const int position = ElapsedSeconds(Clock.NowMs() - startMs_, maximum_);
    PBTempo_->setValue(position);
    if (position >= maximum_)
        stopBar();
}
