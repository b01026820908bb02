#pragma once
// The search texts of the customers and the trigram index over them (see CustomerSearch.h):
// the column added to an older accounts table, the texts written for rows that lack one, and
// the index, built in the background while the installer works.
//
// The index is built apart from the searches: a search uses it only once it is complete and
// otherwise reads every customer, which gives the same answers. On the table files the
// full-text table and its triggers come first; then the table is filled a batch of rows at a
// time (by row number), each batch a short transaction of its own that records how far the
// index reaches, so that other consoles' saves wait a moment at most and a build that was
// stopped goes on where it stood. The triggers keep the part already built exact for rows
// changed meanwhile and leave rows beyond the mark alone (a full-text table over another
// table's rows must never be told to forget a row it does not hold). On a server the index is
// made concurrently (writers are not blocked) on a connection of its own; an index that a
// stopped or failed build left behind is not valid, is never used, and is dropped and made
// again. A server has a second index beside the trigrams, of each search text's characters and
// pairs of characters, for the texts of one or two characters that trigrams cannot find; the
// build makes it after the trigrams, and the store's index is complete when both are.
//
// Before the index, the build makes a large store's counts of stored codes in steps, or folds
// the changes written to them in bulk (CustomerCodes.h): the same kind of work beside the
// writers, done once per store.

#include "DbServer.h"
#include "ModuloDati.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What the searches and the index both read the tables through.
namespace SearchTables {
// One connection to the accounts table, another to the phonebook table (the same server
// database on a server).
std::unique_ptr<TDbConnection> Connect(TModuloDati& dm, const TDbTable& table);
// The accounts table as the connection names it.
QString AccountsTable(TDbConnection& c, const TModuloDati& dm);
// A stored text; a missing value reads as an empty one.
QString TextOf(const QVariant& v);
} // namespace SearchTables

// The index's names: the full-text table on the table files, the index on a server.
QString TrigramTable(const TModuloDati& dm);
QString TrigramIndex(const TModuloDati& dm);

// A server's function of a search text whose value lists the text's characters and pairs of
// characters side by side (each at least once; pairs that hold a control character may be
// missing, which no typed text holds). The index of the short texts indexes it, so that a text of
// one or two characters is found as "kPiecesFunction(Ricerca) @> ARRAY[text]".
inline constexpr char kPiecesFunction[] = "talvo_search_pieces";

// Where an index is built: a copy of what a build needs, so that it never reaches into the
// data module from another thread.
struct TSearchIndexPlace {
    std::optional<TDbServer> Server; // set: the accounts table lives on this server
    QString AccountsFile;            // otherwise its table file
    QString AccountsTable = QStringLiteral("Accounts");
    int BusyTimeoutMs = kTableLockWaitMs;
};
TSearchIndexPlace SearchIndexPlaceOf(const TModuloDati& dm);

// How far a store's index is. Partial: a build was stopped half-way (the table files' mark is
// there) or left an index that is not valid (a server).
enum class TSearchIndexState { Complete, Missing, Partial };
// Throws TDbError.
TSearchIndexState SearchIndexState(const TSearchIndexPlace& place);
TSearchIndexState SearchIndexStateOn(TDbConnection& c, const TSearchIndexPlace& place);

// Whether the accounts table has a complete index of the short texts (a server's only).
bool ShortTextIndexOn(TDbConnection& c, const TSearchIndexPlace& place);

// The share of a server's index build that is done, from the progress the server reports
// (its phase and the blocks of the phase).
int ServerIndexPercent(const QString& phase, qint64 blocksDone, qint64 blocksTotal);

// One build of a store's index, on a thread of its own (Start) or on the caller's (Run). The
// state is read from any thread.
class TSearchIndexBuild {
  public:
    enum class Outcome {
        Running,
        Built,       // the index is complete (also: it was already)
        Cancelled,   // stopped by Cancel: the next build goes on (files) or begins anew (server)
        Failed,      // Error() says why; the searches read every customer meanwhile
        Unavailable, // the engine cannot have it (no FTS5, no pg_trgm or no right to add it)
    };
    struct TOptions {
        int BatchMs = 100; // the table files' write lock, held for about this long per batch
        int PauseMs = 100; // between two batches, for other writers
        int FirstBatchRows = 2000;
        int PollMs = 500; // a server's progress and a Cancel are looked at this often
        // Called on the building thread after each batch of rows the table files' index took,
        // with the highest row number it reaches (for tests that change rows meanwhile).
        std::function<void(qint64 upTo)> AfterBatch;
    };

    explicit TSearchIndexBuild(TSearchIndexPlace place);
    TSearchIndexBuild(TSearchIndexPlace place, TOptions options);
    // Asks the build to stop and waits a few seconds for it; a server that does not answer is
    // left to end the build by itself.
    ~TSearchIndexBuild();
    TSearchIndexBuild(const TSearchIndexBuild&) = delete;
    TSearchIndexBuild& operator=(const TSearchIndexBuild&) = delete;

    // Starts the build in the background (once).
    void Start();
    // The build on this thread; its outcome.
    Outcome Run();
    // Stops the build after the batch at hand (files) or cancels the server's statement.
    void Cancel();
    // Waits up to ms for the end of a build started in the background; whether it ended.
    bool Wait(int ms);

    Outcome Result() const;
    bool Finished() const { return Result() != Outcome::Running; }
    int Percent() const; // 0..100
    QString Error() const;
    // Unavailable, yet a part of the index was built (a server that can have one of its two
    // indexes): the searches that part answers use it.
    bool PartlyBuilt() const;
    // The longest time one batch held the table files' write lock, in milliseconds.
    qint64 LongestBatchMs() const;

  private:
    struct TShared;
    std::shared_ptr<TShared> shared_;
};

// Adds the search column when the accounts table lacks it and writes the search text of every
// row that has none; then builds the trigram index on this thread when the store lacks it (a
// store where it cannot be built is searched without it, which the log says). The number of
// rows written. Throws TDbError.
int RefreshSearchTexts(TModuloDati& dm);

// The searches' part of it, on the search's own connection to the accounts table (agendaOf
// gives one to the phonebook table): the column and the texts, never the index; indexed, when
// given, says whether the store's trigram index is complete, so that the search may use it, and
// shortIndexed whether a server's index of the short texts is.
int RefreshOn(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf,
              bool* indexed = nullptr, bool* shortIndexed = nullptr);
