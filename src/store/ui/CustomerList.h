#pragma once
// The customer list dialog behind File, Open: the customers of this console stored in the
// accounts table, sortable by any column (the list is a window onto the store: only the rows in
// sight are read, sorted by the store); Open returns the chosen code, Delete removes a
// customer from the store. A search field above the list finds customers by any of their
// fields as the installer types, in the store, and shows beside each hit where it was found.
// Message boxes go through the state's TUiHost, so tests answer them.

#include "CustomerListModel.h"
#include "CustomerSearch.h"
#include "DataProc.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QTableView;

// What the dialog needs of the main window's customer tabs.
struct TCustomerTabs {
    std::function<QStringList()> Captions; // "Name - [code]" of every tab, in tab order
    std::function<QStringList()> Codes;    // the customer code of every tab, in tab order
    // Closes a tab without saving it; false when the window refused (the dialog then stays).
    std::function<bool(int index)> Close;
    // Before a tab is closed to make way: true to go on (asked about unsaved changes when the
    // tab holds any). Not set: go on.
    std::function<bool(int index)> ConfirmDiscard;
    // The history of a stored customer (its versions, compared); not set: no History button.
    std::function<void(const QString& code)> ShowHistory;
    // A customer was deleted from the store: a tab that holds it is its only copy now.
    std::function<void(const QString& code)> Deleted;
};

class TfrmDatiCliente : public QDialog {
    Q_OBJECT
public:
    // Counts the list at once; a reading failure is shown with a message box and the list is
    // empty, with the reason above it.
    TfrmDatiCliente(TModuloDati& dm, TCustomerTabs tabs, QWidget* parent = nullptr);

    // Shows the dialog modally; the chosen code, or nothing when cancelled.
    static std::optional<QString> Choose(TModuloDati& dm, TCustomerTabs tabs, QWidget* parent = nullptr);

    QString ChosenCode() const { return chosenCode_; }
    // 0..3 ascending by that column, 4..7 descending by column SortColumn - 4.
    int SortColumn = 0;

    QTableView* CustList = nullptr;
    QToolButton* ToolButton1 = nullptr; // open
    QToolButton* ToolButton3 = nullptr; // cancel
    QToolButton* ToolButton6 = nullptr; // delete
    QToolButton* btnHistory = nullptr;  // the chosen customer's history
    QLineEdit* edSearch = nullptr;      // the text to find; empty: every customer
    QLabel* lblStatus = nullptr;        // nothing found, more hits than shown, the store's error
    QCheckBox* chkBehind = nullptr;     // only the customers whose device is behind the store

    // Runs the search for the field's text now (typing runs it after a short pause).
    void ApplySearch();
    // Column of the list that says where a hit was found (shown while searching).
    static constexpr int FoundColumn = TCustomerListModel::FoundColumn;
    // Column of what the customer's device holds.
    static constexpr int DeviceColumn = TCustomerListModel::DeviceColumn;

    // What the list shows: its rows, a cell's text, the chosen row (-1: none).
    int RowCount() const;
    QString Text(int row, int column) const;
    int SelectedRow() const;
    QString SelectedCode() const;
    void SelectRow(int row);

    void ColumnClick(int column);
    void OpenClick();
    void DeleteClick();
    void UpdateButtons();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TModuloDati& dm_;
    TCustomerTabs tabs_;
    TCustomerListModel* model_ = nullptr;
    QString readError_; // why the list could not be read; empty when it was
    QTimer* searchTimer_ = nullptr;
    TCustomerSearch search_; // one connection for the searches while the dialog is open
    QString chosenCode_;

    void SetTexts();
    void FitCaptions();
    void FitFoundColumn();
    void FillList();
    void FillHits(const TSearchResult& result);
    void ShowStatus(const QString& text, bool error);
    void SortRows();
    // The customer chosen before a sort of the store's list, until the census places it.
    QVariant following_;
    void Follow(const QVariant& id, int row);
    void BehindOnlyToggled(bool on);
};
