/*
 * Renders the pages' SVG resources into pixmaps at the screen's pixel ratio and keeps each one in
 * a cache shared by every list. Also draws a cell's picture centred in the cell, for the grids.
 */
#include "PageIcons.h"

#include "GridMarks.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>

namespace {
// Resource names of the output pictures, in the order of the output index: OutputCount entries.
const char* const kOutputFiles[PageIcons::OutputCount] = {"contact_open", "contact_closed", "lamp_on",
                                                          "lamp_off",     "polarity_low",   "polarity_high",
                                                          "check",        "blank"};
} // namespace

namespace PageIcons {
QPixmap Render(const QString& path, QSize size) {
    // One cache for the program's lifetime, keyed by path, size and pixel ratio, so the same
    // drawing at another size or ratio is rendered anew.
    static QHash<QString, QPixmap> cache;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key =
        QStringLiteral("%1@%2x%3@%4").arg(path).arg(size.width()).arg(size.height()).arg(ratio);
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QSvgRenderer renderer(path);
    // A missing or invalid drawing is not cached, so it is tried again on each call.
    if (!renderer.isValid())
        return {};
    // The pixmap is sized in device pixels: 20 by 20 at ratio 2 is 40 by 40, which the ratio set
    // below then draws as 20 by 20.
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

void TCentredIconDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    HideCheckIndicator(option);
}

void TCentredIconDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QVariant decoration = index.data(Qt::DecorationRole);
    // The style draws the cell's background, selection and text without the picture, which is
    // drawn afterwards.
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    opt.icon = QIcon();
    opt.decorationSize = QSize();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QPixmap pixmap = decoration.value<QPixmap>();
    if (pixmap.isNull())
        return;
    // Centred by its logical size: a 20 by 20 picture in a cell of 60 by 24 at (0, 0) starts at
    // (20, 2).
    const QSize size = pixmap.deviceIndependentSize().toSize();
    const QRect cell = option.rect;
    const QPoint topLeft(cell.x() + (cell.width() - size.width()) / 2,
                         cell.y() + (cell.height() - size.height()) / 2);
    painter->drawPixmap(topLeft, pixmap);
}
