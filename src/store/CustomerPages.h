#pragma once
// The customer list read from the store a window at a time, in the order the list shows it,
// so that what the console holds does not grow with the number of customers.
//
// The order is the one the customer list has always had: the codes in the order of their
// bytes (on the table files the stored order settles codes that repeat), and each click on a
// column's header a stable sort of what was shown by that column's text as single-byte
// (Windows-1252) character codes, letter case counting. A sequence of stable sorts orders by
// the latest column first, ties by the column sorted before it, and so on down to the codes;
// the store is asked for exactly that order. The key of a column is its text cut to the field's
// capacity, no value read as an empty text, with the characters that Windows-1252 places at
// 0x80..0x9F (the euro sign, curly quotes, dashes, S and Z with caron, ...) replaced by the
// control characters U+0080..U+009F, so that the engine's order of code points is the order of
// the single-byte codes (on the table files five rare ones are left out, see HighCharacters in
// the source). Every expression is one the engine can index with its built-in functions only,
// so that the table files stay usable by any program.
//
// Each column has two indexes (its key ascending and descending, then the code ascending), and
// one more holds the codes: all of them over the rows of this console only (the table files
// have one of the other rows too, to count the list quickly). A window is then a walk along
// one index from whichever end of the list is nearer. An order of two columns or more has no
// index of its own: it is read a group of equal first keys at a time (the rows before a group
// are fewer than the window, and sorted); inside a group the next column's index is walked
// when the group is large, past the rows of other groups, and a small group is sorted. The
// walk's cost is the window's rows times the share of the list its group holds there, so a
// group thin where the walk passes (its rows bunched elsewhere in the next column's order)
// is read slowly.

#include "DataProc.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The columns of the list: code, name, town, installation description.
inline constexpr int kListSortColumns = 4;

struct TListKey {
    int Column = 0; // 0..3
    bool Descending = false;
    bool operator==(const TListKey& o) const { return Column == o.Column && Descending == o.Descending; }
};

// The order of the list: the columns sorted by, the latest first, each once.
struct TListOrder {
    std::vector<TListKey> Keys;
    // A click that sorted by column: it orders first; an earlier sort by it no longer counts,
    // since every tie it could settle is a tie of the new sort too.
    void SortBy(int column, bool descending);
    bool operator==(const TListOrder& o) const { return Keys == o.Keys; }
};

// A row of the list and how the store finds it again (the row's number on the table files,
// its code on a server, where codes are unique).
struct TListRow {
    TAccountRecord Record;
    QVariant Id;
    QVariant StoredCode; // the code as stored, whole
};

// Where a list is read from: a copy of what the store's tables say, so that a reader on another
// thread opens a connection of its own and never touches the live TModuloDati.
struct TListSource {
    std::optional<TDbServer> Server;
    QString AccountsFile, AccountsTable, LogFile;
    int BusyTimeoutMs = 0;
    // Whether the list's indexes are made where missing (the reader on the application's
    // thread makes them; a second reader finds them made).
    bool MakeIndexes = true;
    static TListSource Of(const TModuloDati& dm);
};

// The list of one store, read through a connection kept while the object lives (the customer
// list dialog holds one while it is open). A failure throws TDbError and closes the
// connection; the next call opens a new one. One object is used by one thread.
class TCustomerPages {
  public:
    explicit TCustomerPages(const TModuloDati& dm);
    explicit TCustomerPages(TListSource source);
    ~TCustomerPages();
    TCustomerPages(const TCustomerPages&) = delete;
    TCustomerPages& operator=(const TCustomerPages&) = delete;

    // How many customers of this console the list holds.
    qint64 Count();
    // Rows first .. first + count - 1 of the list in the given order, total being the count of
    // the list (the window is read from the nearer end). Fewer when the list has fewer now.
    std::vector<TListRow> Rows(qint64 first, int count, const TListOrder& order, qint64 total);
    // The count of the list at once for a store of at least exactFrom customers: the engine's
    // estimate (a server's statistics, the table files' highest row number), Exact false; the
    // exact count for a smaller one. The list narrowed to the devices behind has no estimate:
    // the rows found among the first exactFrom (at most 1,000) of it, exact when fewer.
    struct TQuickCount {
        qint64 Count = 0;
        bool Exact = true;
    };
    TQuickCount QuickCount(qint64 exactFrom);
    // Up to count rows that follow the row with id in the given order (with before, that
    // precede it), in list order: a walk along the order's index from that row, whatever its
    // place in the list. None when the row is no longer listed. With skip, the first skip of
    // those rows are passed over (counted in the index, not read).
    std::optional<std::vector<TListRow>> RowsNextTo(const QVariant& id, bool before, int count,
                                                    const TListOrder& order, int skip = 0);
    // The same naming the rows only (Id and StoredCode set): the census's walk along the order.
    std::optional<std::vector<TListRow>> IdsNextTo(const QVariant& id, int count, const TListOrder& order);
    // The first count rows of the list, named only.
    std::vector<TListRow> FirstIds(int count, const TListOrder& order);
    // Every row of the list in the given order, named only, sorted once by the engine and handed
    // to each chunk rows at a time (each answers false to stop); goOn is asked between the
    // statements before (false stops). For a census of an order that no index holds: one sort
    // of the list instead of a walk group by group. On a server one statement whose answer is
    // fetched a chunk at a time (in the caller's transaction, if any); on the table files the
    // columns the order reads are first copied a range of rows at a time, each a short read as
    // the walk's statements are, into a table of this connection's own, which is then sorted.
    void EachIdSorted(const TListOrder& order, int chunk, const std::function<bool(const std::vector<TListRow>&)>& each,
                      const std::function<bool()>& goOn);
    // The row with id; none when it is no longer listed.
    std::optional<TListRow> RowWithId(const QVariant& id);
    // The rows with these ids, in the order given: one look-up each, whether or not the list
    // is narrowed (a list whose ids a census found shows the rows it found, as they are stored
    // now). A row no longer stored, or no longer this console's, is a blank row (null Id).
    std::vector<TListRow> RowsWithIds(const std::vector<QVariant>& ids);
    // The rows with these ids, named only, in the given order: one statement that the engine
    // sorts (a few rows found another way, as the devices behind are in code order). The rows
    // no longer listed are left out.
    std::vector<TListRow> OrderedIds(const std::vector<QVariant>& ids, const TListOrder& order);
    // Where the row with id stands in the list in the given order; -1 when it is not listed.
    qint64 RowOf(const QVariant& id, const TListOrder& order);
    // Every row of the list in code order, batch rows at a time (each batch one statement that
    // continues after the last row of the one before), handed to each one by one; each answers
    // false to stop.
    void EachInCodeOrder(const std::function<bool(const TListRow&)>& each, int batch = 1000);
    // For an order of two columns or more: the size from which a group of rows equal in the
    // columns before another is read along that column's index rather than sorted; 0 judges
    // it by the size of the list (the tests set a small one).
    static inline int GroupRows = 0;
    // One read transaction that every call until End() reads in: what it sees is what was
    // stored when it began (the tool's two passes over the list).
    void Begin();
    void End();
    // Only the customers whose device is behind (DeviceState.h) from now on, or all again.
    void SetBehindOnly(bool on);
    bool BehindOnly() const { return behindOnly_; }

  private:
    TListSource source_;
    std::unique_ptr<TDbConnection> c_;
    bool behindOnly_ = false;
    // " AND " and the condition that narrows the list; empty for the whole list.
    QString Narrowing(TDbConnection& c);
    TDbConnection& Connection();
    template <typename F> auto Guarded(F f) -> decltype(f());
    std::optional<std::vector<TListRow>> NextTo(const QVariant& id, bool before, int count, const TListOrder& order,
                                                int skip, bool idsOnly);
};

// The statement that reads a window (parameters: the count of rows, the rows to pass over),
// from the list's start or, with fromEnd, from its end backwards; narrowing (" AND ...") keeps
// only some of the rows.
QString ListWindowSql(TDbConnection& c, const QString& table, const TListOrder& order, bool fromEnd,
                      const QString& narrowing = {});

// Makes the list's indexes on the accounts table of a connection where they are missing. A
// store where they cannot be made (a server table owned by another role, a file in use) lists
// the same rows, only slower; that is logged. Throws TDbError only when the store does not
// answer at all.
void EnsureListIndexes(TDbConnection& c, const QString& table);

