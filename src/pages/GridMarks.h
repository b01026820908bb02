#pragma once
// Marks in grid cells, the on/off pictures that a click or double click switches (the events
// page's phone cells, the outputs grid, the inputs' polarity and block): Space on the current
// cell switches it as the mouse does, and each mark cell tells screen readers that it is
// checkable and whether it is on. The check box the item view would draw for that is not
// drawn: the cell's own picture shows the state.

#include <functional>

class QStyleOptionViewItem;
class QTableWidget;
class QTableWidgetItem;

// Space (without modifiers) on the current cell runs toggle(row, column) when isMark says the
// cell holds a mark; other keys go on as usual.
void ToggleMarksWithSpace(QTableWidget* grid, std::function<bool(int row, int column)> isMark,
                          std::function<void(int row, int column)> toggle);
// The mark's state as the cell's checkable state.
void ExposeMark(QTableWidgetItem* item, bool on);
// For the grids' delegates: no check box drawn for an exposed mark.
void HideCheckIndicator(QStyleOptionViewItem* option);
