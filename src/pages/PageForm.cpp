#include "PageForm.h"

#include "Transfers.h"
#include "ImageSteps.h"

#include <QEvent>

TPageForm::TPageForm(const TPageContext& context, QWidget* container)
    : QWidget(container), State(context.State), Link(context.Link), Clock(context.Clock) {
    // A container is a plain widget, never another window.
    if (container && !container->isWindow()) {
        container_ = container;
        container_->installEventFilter(this);
        fill();
    }
    if (context.Colour.isValid()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, context.Colour);
        setPalette(palette);
        setAutoFillBackground(true);
    }
}

TUiHost& TPageForm::Ui() const {
    return *State.Ui;
}

void TPageForm::fill() {
    const QRect area = container_->contentsRect();
    setGeometry(area.x() + 1, area.y() + 1, qMax(0, area.width() - 1), qMax(0, area.height() - 1));
}

bool TPageForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == container_ && event->type() == QEvent::Resize)
        fill();
    return QWidget::eventFilter(watched, event);
}

bool TPageForm::RunTransfer(const std::function<bool(TLink&)>& transfer, bool holdLinkBusy) {
    ImageSteps::Note(this); // what the page changed so far is a step before the transfer's
    if (holdLinkBusy)
        State.LinkBusy = true;
    CloseLink(Link);
    bool ok = false;
    if (OpenLink(Link))
        ok = transfer(Link);
    CloseLink(Link);
    if (holdLinkBusy)
        State.LinkBusy = false;
    ImageSteps::Note(this, ImageSteps::Reading); // a Get's sections (a Set changes nothing)
    return ok;
}
