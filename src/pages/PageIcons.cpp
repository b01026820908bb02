#include "PageIcons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QSvgRenderer>
#include <QToolButton>

namespace {
const char* const kOutputFiles[PageIcons::OutputCount] = {"contact_open", "contact_closed", "lamp_on",
                                                          "lamp_off",     "polarity_low",   "polarity_high",
                                                          "check",        "blank"};

QPixmap Render(const QString& path, QSize size) {
    static QHash<QString, QPixmap> cache;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key =
        QStringLiteral("%1@%2x%3@%4").arg(path).arg(size.width()).arg(size.height()).arg(ratio);
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    cache.insert(key, pixmap);
    return pixmap;
}
} // namespace

namespace PageIcons {
QPixmap Output(int index) {
    if (index < 0 || index >= OutputCount)
        return {};
    return Render(QStringLiteral(":/icons/%1.svg").arg(kOutputFiles[index]), OutputSize);
}

QPixmap Large(int index, QSize size) {
    if (index != Wizard)
        return {};
    return Render(QStringLiteral(":/icons/wizard.svg"), size.isEmpty() ? LargeSize : size);
}

QPixmap Picture(const QString& name, QSize size) {
    return Render(QStringLiteral(":/pictures/%1.svg").arg(name), size);
}
} // namespace PageIcons

void TCentredIconDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QVariant decoration = index.data(Qt::DecorationRole);
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    opt.icon = QIcon();
    opt.decorationSize = QSize();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QPixmap pixmap = decoration.value<QPixmap>();
    if (pixmap.isNull())
        return;
    const QSize size = pixmap.deviceIndependentSize().toSize();
    const QRect cell = option.rect;
    const QPoint topLeft(cell.x() + (cell.width() - size.width()) / 2,
                         cell.y() + (cell.height() - size.height()) / 2);
    painter->drawPixmap(topLeft, pixmap);
}

QWidget* NewPageHeader(QWidget* page, QLabel*& title, QToolButton*& get, QToolButton*& set) {
    auto* row = new QWidget(page);
    row->setObjectName("pnlHeader");
    title = new QLabel(row);
    title->setObjectName("pnlName");
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    auto makeButton = [row](const char* name, QStyle::StandardPixmap pixmap) {
        auto* button = new QToolButton(row);
        button->setObjectName(name);
        button->setIcon(row->style()->standardIcon(pixmap));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        return button;
    };
    get = makeButton("BtnGet", QStyle::SP_ArrowDown);
    set = makeButton("BtnSet", QStyle::SP_ArrowUp);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(title);
    layout->addStretch(1);
    layout->addWidget(get);
    layout->addWidget(set);
    return row;
}

void SetPageHeaderTexts(QLabel* title, QToolButton* get, QToolButton* set, const QString& caption,
                        const QString& getHint, const QString& setHint) {
    title->setText(caption);
    title->setAccessibleName(caption);
    // The page's body is named after the page.
    if (QWidget* page = title->parentWidget() ? title->parentWidget()->parentWidget() : nullptr)
        if (auto* body = page->findChild<QScrollArea*>("pnlBody", Qt::FindDirectChildrenOnly))
            body->setAccessibleName(caption);
    get->setText(getHint);
    get->setToolTip(getHint);
    get->setAccessibleName(getHint);
    set->setText(setHint);
    set->setToolTip(setHint);
    set->setAccessibleName(setHint);
}

QWidget* NewPageBody(QWidget* page, QWidget* content) {
    auto* area = new QScrollArea(page);
    area->setObjectName("pnlBody");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setBackgroundRole(QPalette::Window);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    return area;
}
