/*
 * Builds the header band of a page, with a bold title enlarged by 1.3 and a row of tool buttons in
 * a grid, and builds the scrollable body below it. Each change of width, tools or texts calls
 * arrange, which moves the tool row between the right of the title and a second grid row,
 * depending on whether the one-row width still fits.
 */
#include "PageHeader.h"

#include "Catalogue.h"
#include "PageForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Icon size of every tool; the probe that sets the band's height uses it too.
constexpr QSize kToolIconSize{20, 20};
}

TPageHeader::TPageHeader(QWidget* page) : QFrame(page) {
    setObjectName("pnlHeader");
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    title_ = new QLabel(this);
    title_->setObjectName("pnlName");
    QFont font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title_->setFont(font);
    tools_ = new QWidget(this);
    auto* toolsLayout = new QHBoxLayout(tools_);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    toolsLayout->setSpacing(4);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(2);
    // Column 1 stays empty and takes the spare width, which pushes the tools to the right edge.
    layout->setColumnStretch(1, 1);
    layout->addWidget(title_, 0, 0);
    layout->addWidget(tools_, 0, 2);
    // A band without tools is as high as one with them.
    QToolButton probe;
    probe.setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    probe.setIconSize(kToolIconSize);
    probe.setAutoRaise(true);
    probe.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    probe.setText(QStringLiteral("X"));
    // Only the probe's size hint is used; the probe is destroyed at the end of the constructor.
    layout->setRowMinimumHeight(0, probe.sizeHint().height());
}

TPageHeader::TPageHeader(QWidget* page, const std::function<void()>& get, const std::function<void()>& set)
    : TPageHeader(page) {
    get_ = AddTool("BtnGet", style()->standardIcon(QStyle::SP_ArrowDown));
    MarkStartsExchange(get_);
    // page is the connection's context, so get is no longer called once the page is destroyed.
    connect(get_, &QToolButton::clicked, page, get);
    // An empty set leaves set_ null, and SetTexts then skips it.
    if (set) {
        set_ = AddTool("BtnSet", style()->standardIcon(QStyle::SP_ArrowUp));
        MarkStartsExchange(set_);
        connect(set_, &QToolButton::clicked, page, set);
    }
}

QToolButton* TPageHeader::AddTool(const char* objectName, const QIcon& icon) {
    auto* button = new QToolButton(tools_);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(kToolIconSize);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // A button keeps its whole text; the band moves the tools below the title instead.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tools_->layout()->addWidget(button);
    // The tools' width just grew, so whether they fit in one row is checked again.
    arrange();
    return button;
}

void TPageHeader::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    arrange();
}

void TPageHeader::arrange() {
    auto* grid = static_cast<QGridLayout*>(layout());
    const QMargins m = grid->contentsMargins();
    // The width one row needs: both margins, the title, the spacing, the tools and the frame on
    // each side. With margins of 8 and 8, a title 120 wide, spacing 12, tools 200 wide and a frame
    // of 1, that is 350, so a band 340 wide puts the tools below.
    const int oneRow = m.left() + title_->sizeHint().width() + grid->horizontalSpacing() +
                       tools_->sizeHint().width() + m.right() + 2 * frameWidth();
    // Without any tool, the tools never move below the title.
    const bool below = tools_->layout()->count() > 0 && oneRow > width();
    // Nothing is laid out again while the placement stays the same.
    if (below == belowTitle_)
        return;
    belowTitle_ = below;
    grid->removeWidget(tools_);
    if (below)
        grid->addWidget(tools_, 1, 0, 1, 3, Qt::AlignLeft);
    else
        grid->addWidget(tools_, 0, 2);
}

void TPageHeader::SetTexts(const TCatalogue& catalogue, int caption) {
    title_->setText(catalogue.LangText(caption));
    title_->setAccessibleName(title_->text());
    if (get_)
        SetToolText(get_, catalogue.LangText(40));
    if (set_)
        SetToolText(set_, catalogue.LangText(41));
    // The title's and the tools' texts set their widths, so the fit may have changed.
    arrange();
}

void TPageHeader::SetToolText(QToolButton* button, const QString& text) {
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
    arrange();
}

QWidget* LayOutPage(QWidget* page, QWidget* header, QWidget* content) {
    auto* layout = new QVBoxLayout(page);
    // No margins: the band and the body reach the page's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    QWidget* body = NewPageBody(page, content);
    layout->addWidget(body, 1);
    return body;
}

QWidget* NewPageBody(QWidget* page, QWidget* content) {
    auto* area = new QScrollArea(page);
    area->setObjectName("pnlBody");
    area->setFrameShape(QFrame::NoFrame);
    // The content is resized along with the viewport and scrolls only once the viewport is below
    // the content's minimum size.
    area->setWidgetResizable(true);
    area->setBackgroundRole(QPalette::Window);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    // Neither the viewport nor the content paints a background, so the page's own colour shows
    // through.
    area->viewport()->setAutoFillBackground(false);
    return area;
}
