#pragma once
// Inside the store: the indexes of the accounts table that the code search and the list read
// along.

#include "DbEngine.h"

#include <QString>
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
// by another role, a file in use): the search then counts along the index. A server that
// stopped answering throws.
bool EnsureCodeCounts(TDbConnection& c, const QString& tableName);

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
