/*
 * Builds the logo panel: a painted picture beside a column of labels with the product's name,
 * version, maker and a link, all at a fixed size. SetTexts fills in the translatable link caption.
 * The panel is moved to the centre whenever the page is resized or shown.
 */
#include "LogoPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {
const char kProductName[] = "Talvo 2 Console";
const char kVersion[] = "V. 1.00.000 T000";
const char kMaker[] = "Talvo Elettronica";
const char kMakerWeb[] = "https://www.talvo.example/";

// The product picture, drawn rather than loaded so that the page needs no files.
class TLogoPicture : public QWidget {
  public:
    // The drawing uses absolute coordinates that fit this 200 by 258 size: the frame spans x 30 to
    // 170 and y 50 to 208.
    explicit TLogoPicture(QWidget* parent) : QWidget(parent) { setFixedSize(200, 258); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A vertical gradient over the whole height, lighter at the top.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(40, 70, 120));
        g.setColorAt(1, QColor(15, 30, 60));
        p.fillRect(rect(), g);
        p.setPen(QPen(QColor(230, 235, 245), 3));
        p.drawRoundedRect(QRectF(30, 50, 140, 158), 12, 12);
        QFont f = font();
        f.setPixelSize(64);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(30, 50, 140, 158), Qt::AlignCenter, "T2");
    }
};
} // namespace

TfrmLogo::TfrmLogo(const TPageContext& context, QWidget* container) : TPageForm(context, container) {
    setObjectName("frmLogo");
    panel_ = new QFrame(this);
    panel_->setObjectName("pnlLogo");
    panel_->setFixedSize(PanelWidth, PanelHeight);
    auto* picture = new TLogoPicture(panel_);
    picture->setObjectName("imgLogo");
    picture->setAccessibleName(kProductName);
    auto* name = new QLabel(kProductName, panel_);
    QFont big = name->font();
    // The name uses 1.6 times the label's default point size, in bold.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto* version = new QLabel(kVersion, panel_);
    auto* maker = new QLabel(kMaker, panel_);
    link_ = new QLabel(panel_);
    link_->setObjectName("lblWeb");
    // Clicking the link opens it in the system browser instead of emitting linkActivated for the
    // page to handle.
    link_->setOpenExternalLinks(true);
    auto* texts = new QVBoxLayout;
    texts->addStretch(1);
    for (QLabel* label : {name, version, maker, link_})
        texts->addWidget(label);
    texts->addStretch(1);
    auto* row = new QHBoxLayout(panel_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(picture, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addSpacing(16);
    row->addLayout(texts, 1);
    SetTexts();
}

void TfrmLogo::SetTexts() {
    const QString caption = LangText(169);
    // The caption is HTML-escaped because the label shows rich text; the accessible name keeps the
    // plain caption.
    link_->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(kMakerWeb, caption.toHtmlEscaped()));
    link_->setAccessibleName(caption);
}

void TfrmLogo::centre() {
    // Halves are rounded towards zero, also when the area is smaller than the panel.
    panel_->move((width() - PanelWidth) / 2, (height() - PanelHeight) / 2);
}

// Centring on both resize and show keeps the panel placed on its first appearance and after every
// size change.
void TfrmLogo::resizeEvent(QResizeEvent* event) {
    TPageForm::resizeEvent(event);
    centre();
}

void TfrmLogo::showEvent(QShowEvent* event) {
    TPageForm::showEvent(event);
    centre();
}
