#pragma once
// The shared picture lists the pages draw from: the output image list (contacts, lamps, input
// polarity, check mark), the wizard icon of the large list, and the wiring wizard's pictures.
// Every picture is an SVG drawing compiled into the program and rendered at its list's size.

#include "OutputPictures.h"

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

namespace PageIcons {
// Indexes of the output image list (chosen by the rules of the grids).
using OutputIndex = OutputPictures::Index;
using enum OutputPictures::Index;
// Index of the wizard icon in the large image list.
constexpr int Wizard = 33;

constexpr QSize OutputSize{20, 20};
constexpr QSize LargeSize{32, 32};
constexpr QSize WiringSize{240, 180};
constexpr QSize JumperSize{30, 90};

// The SVG drawing at a resource path rendered at size for the screen's pixel ratio, kept once
// rendered; null when the path holds no drawing.
QPixmap Render(const QString& path, QSize size);
// The picture at index of the output list; a null pixmap for an index outside 0..7.
QPixmap Output(int index);
// The picture at index of the large list at the given size (its own size when empty); null
// for an index the list does not hold.
QPixmap Large(int index, QSize size = QSize());
// A picture of the wiring wizard by resource name ("DaA" ... "DaOCNO", "JumperUp",
// "JumperDown"), rendered at size; null for an unknown name.
QPixmap Picture(const QString& name, QSize size);
} // namespace PageIcons

// Draws a cell's decoration centred in the cell instead of beside its text, and takes the
// cell's background colour also while the cell is not selected.
class TCentredIconDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  protected:
    // A mark's checkable state is for screen readers; the picture shows it.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
