#pragma once
// Inside the store: the indexes of the accounts table that the code search and the list read
// along.

#include "DbEngine.h"

#include <QString>
#include <functional>
#include <optional>

// Makes the indexes of the codes in byte order when they are missing (once per kept connection).
// A store where they cannot be made gets the same answers, only slower; a server that stopped
// answering throws.
void EnsureCodeIndexes(TDbConnection& c, const QString& tableName);

// The counts of stored codes per block of numbers, kept by the engine itself: for each level l
// (1 .. kCodeCountLevels) and block b, how many different codes of 10 upper-case hexadecimal
// digits are stored for the numbers b * 16^l .. (b + 1) * 16^l - 1. Triggers on the accounts
// table keep them on every insert, delete and change of a code, whichever program writes.
inline constexpr int kCodeCountLevels = 9;

// Makes the counts table and its triggers when they are missing (filling it from the stored
// codes, once), in a transaction of its own. False when they cannot be made here (a table owned
// by another role, a file in use) or not at once (a table of more than CodeCountsMadeAtOnce
// rows, whose counts the background build makes in steps): the search then counts along the
// index. A server that stopped answering throws.
bool EnsureCodeCounts(TDbConnection& c, const QString& tableName);
// Also false while the changes table holds more than CodeChangesFoldedAtOnce changes not
// counted yet (written in bulk: a store copied in, an import), which the background build
// folds into the counts in steps.
inline qint64 CodeCountsMadeAtOnce = 50000;     // the tests lower these two to see a small
inline qint64 CodeChangesFoldedAtOnce = 5000;  // table so

// Makes the counts of a table that lacks them a step at a time, beside the programs that save
// meanwhile: triggers first (under names of their own, so that no search uses the counts
// before they are whole), then the codes counted a range of the key at a time, each range in
// a short transaction that also records how far the counts reach; the last one gives the
// tables and triggers their names. A build that was stopped goes on from where it stood.
// Counts that stand get the changes not counted yet folded in, a step at a time.
struct TCodeCountsSteps {
    int StepMs = 100;        // the table files' write lock, held for about this long per step
    int PauseMs = 100;       // between two steps, for other writers
    int FirstStepCodes = 2000;
    std::function<bool()> Stop;           // asked before each step
    std::function<void(int)> Progress;    // 0..100 after each step
};
// True when the counts stand whole (also: they stood already); false when Stop ended it.
// Throws TDbError.
bool BuildCodeCountsInSteps(TDbConnection& c, const QString& tableName, const TCodeCountsSteps& steps = {});

// Makes the counts whole at once, whatever the size of the table: made where missing, else
// every change not counted yet folded in, in a write transaction of its own. For a program that
// has just written codes in bulk while holding every other writer anyway (a store copied in), so
// that the next new code comes from the counts. False when they could not be made here (logged;
// the background build makes them in steps); never throws.
bool MakeCodeCountsWhole(TDbConnection& c, const QString& tableName);

// The lowest number from candidate on whose code is not stored, from the counts (a few index
// seeks, whatever the number of stored codes); none when every code from candidate on is.
// Runs in the caller's transaction. Trusted false: the counts disagree with the codes (a block
// counted short of full whose numbers are all stored); the answer must then come from the codes.
struct TFreeFromCounts {
    bool Trusted = true;
    std::optional<qint64> Number;
};
TFreeFromCounts FirstFreeFromCounts(TDbConnection& c, const QString& tableName, qint64 candidate);
// Drops counts that disagree with the codes, so that the next search makes them anew.
void ForgetCodeCounts(TDbConnection& c, const QString& tableName);
