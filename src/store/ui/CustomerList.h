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
#include "SearchWorker.h"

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

    // Searches the field's text now (typing searches after a short pause). The search runs
    // beside the dialog: its hits replace the list when they arrive (SearchShown), and a search
    // that takes longer than a moment says so in the status line meanwhile. An empty text
    // shows the whole list at once.
    void ApplySearch();
    // A search's answer is awaited.
    bool Searching() const;
    // Searches with another function than the store's (tests hold a search back with it).
    void UseSearch(TSearchMaker maker);
    // How long a search runs before the status line says it is searching.
    int SearchingDelayMs = 400;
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

signals:
    // The list shows the answer of the field's text (or the whole list for an empty one).
    void SearchShown();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void hideEvent(QHideEvent* event) override;

private:
    TModuloDati& dm_;
    TCustomerTabs tabs_;
    TCustomerListModel* model_ = nullptr;
    QString readError_; // why the list could not be read; empty when it was
    QTimer* searchTimer_ = nullptr;
    TSearchWorker* searcher_ = nullptr;   // one connection for the searches while the dialog is open
    QTimer* searchingTimer_ = nullptr;    // a search is late: "Searching..." in the status line
    bool searchingShown_ = false;         // the status line says "Searching..."
    bool lookingShown_ = false;           // the status line says the devices behind are looked for
    bool openWhenAnswered_ = false;       // Enter came before the answer
    QString chosenCode_;

    void SetTexts();
    void FitCaptions();
    void FitFoundColumn();
    void FillList();
    void FillHits(const QString& text, const TSearchResult& result);
    void ShowAnswer(const QString& text, const TSearchResult& result);
    void ShowSearching();
    void EnterPressed();
    void ShowStatus(const QString& text, bool error);
    void SortRows();
    // The customer chosen before a sort of the store's list, until the census places it.
    QVariant following_;
    void Follow(const QVariant& id, int row);
    void BehindOnlyToggled(bool on);
    // The store's list's line: its error, the narrowed list looked for or found empty, or none.
    void ShowListStatus();
};
