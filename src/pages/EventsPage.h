#pragma once
// The events and actions page: for each of the fifteen events, the phonebook entries called
// (marks toggled by a mouse press, at once in the image), the Contact-ID and SIA codes and up
// to three voice messages (committed when the user leaves the cell or picks the message).
// Get reads the options and the events from the device, Set writes the events.

#include "EventsRules.h"
#include "PageForm.h"

class QTableWidget;
class TPageHeader;
class TEventsGrid;
class TEventsHeader;
class TEventsDelegate;

class TfrmEventi : public TPageForm {
    Q_OBJECT
  public:
    // Grid columns.
    enum Column {
        ColNumber = 0,
        ColName = 1,
        ColPhone1 = 2,
        ColPhone8 = 9,
        ColContactId = 10,
        ColSia = 11,
        ColMessage1 = 12,
        ColMessage3 = 14,
        ColumnCount = 15
    };
    static constexpr int HeaderHeight = 40, RowHeight = 22;

    TfrmEventi(const TPageContext& context, QWidget* container);

    void SetTexts() override;
    // Closing commits the grid's codes and messages.
    void ClosePage() override;
    // After an undo or redo the grid shows the image again, the same cell current.
    bool ShowsChangedImage() const override { return true; }
    void ShowImage() override;

    void BtnGetClick();
    void BtnSetClick();
    // Stores the codes and messages the grid shows into the image (an open cell editor first).
    void CommitGrid();

    QTableWidget* Grid() const;
    // The drop-down items of the message columns (the empty item first).
    QStringList MessageItems() const { return items_; }

  private:
    TPageHeader* pnlHeader;
    TEventsGrid* GrigliaEventi;
    TEventsHeader* header_;
    TEventsDelegate* delegate_;
    QStringList items_;

    void LoadGrid();
    // Stores the codes and messages the grid's cells hold (an open editor left alone).
    void commitRows();
    // A code or message the user put in a cell goes into the image at once, as one undo step.
    void storeCell(int row, int column);
    void refreshCells();
    void GrigliaEventiMouseDown(int row, int column);
    void GrigliaEventiFixedCellClick(int column);
    void GrigliaEventiComboSelection(int row, int column, int item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
