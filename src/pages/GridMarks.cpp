/*
 * Lets grid cells hold marks that Space toggles as a click does. An event filter on the grid
 * catches Space on a mark cell and calls the page's toggle. ExposeMark mirrors a mark as the
 * item's check state, and HideCheckIndicator keeps delegates from drawing the box.
 */
#include "GridMarks.h"

#include <QEvent>
#include <QKeyEvent>
#include <QStyleOptionViewItem>
#include <QTableWidget>

namespace {
class TSpaceToggle : public QObject {
  public:
    TSpaceToggle(QTableWidget* grid, std::function<bool(int, int)> isMark, std::function<void(int, int)> toggle)
        : QObject(grid), grid_(grid), isMark_(std::move(isMark)), toggle_(std::move(toggle)) {}

  protected:
    // Only key presses on the grid itself are considered. Returning true swallows the Space, so
    // the view does not also act on it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != grid_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so a Space from the keypad counts, while Shift+Space or
        // Ctrl+Space pass on.
        if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const QModelIndex current = grid_->currentIndex();
        if (!current.isValid() || !isMark_(current.row(), current.column()))
            return false;
        toggle_(current.row(), current.column());
        return true;
    }

  private:
    QTableWidget* grid_;
    std::function<bool(int, int)> isMark_;
    std::function<void(int, int)> toggle_;
};
} // namespace

void ToggleMarksWithSpace(QTableWidget* grid, std::function<bool(int row, int column)> isMark,
                          std::function<void(int row, int column)> toggle) {
    // The filter is parented to the grid, so it lives and dies with it.
    grid->installEventFilter(new TSpaceToggle(grid, std::move(isMark), std::move(toggle)));
}

void ExposeMark(QTableWidgetItem* item, bool on) {
    if (!item)
        return;
    if (!(item->flags() & Qt::ItemIsUserCheckable))
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const Qt::CheckState state = on ? Qt::Checked : Qt::Unchecked;
    if (!item->data(Qt::CheckStateRole).isValid() || item->checkState() != state)
        item->setCheckState(state);
}

void HideCheckIndicator(QStyleOptionViewItem* option) {
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    option->checkState = Qt::Unchecked;
}
