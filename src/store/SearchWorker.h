#pragma once
// The customer list's searches on a thread of their own, so that a search that takes seconds
// (a rare pair of letters among a million customers, a store without its search index, a server
// that stopped answering) never holds the console. The newest text wins: a text asked while a
// search runs is searched next, the texts asked in between are skipped, and the answer of an
// older text is never delivered. The thread has a connection of its own (a Qt SQL connection
// belongs to the thread that made it) and a copy of what the search needs to know of the store:
// it never touches the console's live data module.

#include "Catalogue.h"
#include "CustomerSearch.h"
#include "DbServer.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// What a search needs of the store, copied from the data module.
struct TSearchStore {
    struct TTable {
        QString Directory, Name;
    };
    TStoreLocation Location;
    TTable Accounts, Misc, Log, Agenda;
    int BusyTimeoutMs = 0;
    QString ProgramDir;
    TCatalogue Texts; // the words of a failure, in the console's language
};
TSearchStore SearchStoreOf(const TModuloDati& dm);

// One search: the hits of a text. Made and called on the worker's thread only.
using TSearchFunction = std::function<TSearchResult(const QString& text)>;
// Makes the search on the worker's thread, before its first text.
using TSearchMaker = std::function<TSearchFunction()>;
// The store's own search, at most limit hits, on a data module of the worker's own.
TSearchMaker StoreSearch(TSearchStore store, int limit = 200);

struct TSearchShared;
struct TSearchWorkerAccess;

class TSearchWorker : public QObject {
    Q_OBJECT
  public:
    explicit TSearchWorker(TSearchMaker maker, QObject* parent = nullptr);
    // Returns at once: the search under way is stopped (a first one is left to finish, without
    // an answer) and the thread ends by itself.
    ~TSearchWorker() override;

    // Searches text as soon as the thread is free; a search under way for an older text is
    // stopped, except a first one (which may be building the store's search index).
    void Search(const QString& text);
    // Forgets what was asked: no answer arrives until the next Search. A first search is left
    // to finish, hopefully the index it builds, without an answer.
    void Cancel();
    // An answer is awaited: Answered follows (unless Cancel comes first).
    bool Pending() const { return awaited_ != 0; }
    // The text whose answer is awaited (empty when none is).
    const QString& PendingText() const { return awaitedText_; }

  signals:
    // The answer of the newest text asked, on the thread that made the worker.
    void Answered(const QString& text, const TSearchResult& result);

  private:
    std::shared_ptr<TSearchShared> shared_;
    quint64 asked_ = 0;   // serial number of the newest request
    quint64 awaited_ = 0; // the one whose answer is awaited, 0: none
    QString awaitedText_;
    friend struct TSearchWorkerAccess;
    void Deliver(quint64 serial, const QString& text, const TSearchResult& result);
};
