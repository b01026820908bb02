#pragma once
// The events and actions page: for each of the fifteen events, the phonebook entries called
// (marks toggled by a mouse press, at once in the image), the Contact-ID and SIA codes and up
// to three voice messages (kept in the grid until the commit). Get reads the options and the
// events from the device, Set writes the events.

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
    void refreshCells();
    void GrigliaEventiMouseDown(int row, int column);
    void GrigliaEventiFixedCellClick(int column);
    void GrigliaEventiComboSelection(int row, int column, int item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
