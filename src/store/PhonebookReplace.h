#pragma once
// One change across many customers: a telephone number replaced in every stored customer's
// phonebook that calls it (the monitoring centre's receiver moved), optionally with a new type,
// protocol and customer code for those entries.
//
// First a plan: every stored customer of this console and every entry (1..8, the entries the
// phonebook page edits) whose number is the old one, compared as the page takes a typed number
// (blanks and the usual separators ignored), with the customer's stored version as the plan saw
// it. Then the plan is applied one customer at a time, each in a save of its own (one
// transaction): the customer is loaded, changed by the phonebook page's rules and saved, only
// when its stored version is still the one planned; a customer open with unsaved changes in the
// console is skipped, and so is one that someone saved since the plan. A run cut off half-way
// leaves each customer wholly old or wholly new; planning again finds only what is left.
//
// Each save keeps a history version marked as part of the change (the history's Origine holds
// what the change did), whose summary reads "entry 3: 02 1234 5678 → 03 8765 4321, bulk change".

#include "ModuloDati.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TCatalogue;
struct TConfigImage;

struct TReplaceRequest {
    QString OldNumber, NewNumber; // as typed, with or without blanks
    // The phonebook page's type item (Phonebook::ItemNone, ItemVoice, ItemMonitoring) for the
    // entries; none leaves each entry's type.
    std::optional<int> TypeItem;
    // The protocol index (0 "ADEMCO Contact-ID" .. 7 "SIA"); a protocol makes the entries
    // monitoring entries.
    std::optional<int> Protocol;
    // The customer code sent to the monitoring centre; none leaves each entry's code (a new
    // protocol still fits it to the protocol's length, as the page does).
    std::optional<QString> Code;
};

// Why a request cannot be planned, in the catalogue's words (English when texts is null):
// a number that holds anything but digits, pauses (",") and blanks or separators, no digit or
// more than 20 of them; a type other than monitoring with a protocol or a code; a code longer
// than the protocol takes or with characters the phonebook cannot keep. Empty when it can.
QString ReplaceRequestProblem(const TReplaceRequest& request, const TCatalogue* texts);
// The number of the text as the phonebook stores it (digits and ","); empty when it is none.
QString PhonebookNumberOf(const QString& typed);

struct TReplaceEntry {
    int Entry = 0;
    QString Description;
};

struct TReplaceCustomer {
    QString Codice, Nome;
    std::vector<TReplaceEntry> Entries;
    TStoredVersion Version; // the stored version the plan saw
};

enum class TReplaceSkip {
    Unsaved,      // open in this console with unsaved changes
    ChangedSince, // saved or deleted by someone else since the plan
    Failed,       // the save failed; nothing of it was stored
    MaybeSaved,   // the connection went while the save was confirmed: old or new, a load tells
    NotReached,   // the run was cancelled or stopped before it
};

struct TReplaceSkipped {
    QString Codice, Nome;
    TReplaceSkip Why = TReplaceSkip::Failed;
    QString Reason; // the sentence the user reads
};

struct TReplacePlan {
    TReplaceRequest Request;
    std::vector<TReplaceCustomer> Customers; // to change, in code order
    std::vector<TReplaceSkipped> Skipped;    // open with unsaved changes, in code order
    QString Error;                           // the store could not be read: nothing planned
    bool Ok() const { return Error.isEmpty(); }
    int EntryCount() const;
};

// The plan of a request that ReplaceRequestProblem accepted. unsavedCodes are the customers open
// with unsaved changes in this console.
TReplacePlan PlanNumberReplace(TModuloDati& dm, const TReplaceRequest& request,
                               const QStringList& unsavedCodes = {});

struct TReplaceRun {
    // The customers open with unsaved changes now (asked before each customer).
    std::function<QStringList()> UnsavedCodes;
    // Asked before each customer: true stops the run there.
    std::function<bool()> Cancelled;
    // After each customer: how many of the plan's customers are done.
    std::function<void(int done, int total)> Progress;
    // After a customer was saved (the console reloads its open tabs).
    std::function<void(const QString& code)> Saved;
};

struct TReplaceOutcome {
    std::vector<TReplaceCustomer> Changed; // saved whole, in the order saved
    std::vector<TReplaceSkipped> Skipped;  // the plan's skipped, then each not changed
    QString Error;                         // the run could not start: nothing changed
    // True only when every customer of the plan was saved and none was skipped.
    bool Complete() const { return Error.isEmpty() && Skipped.empty(); }
};

// Applies a plan, each customer in its own save, through dm (its CurrentImage is set to a
// scratch image of each customer while it is saved, and put back after).
TReplaceOutcome ApplyNumberReplace(TModuloDati& dm, const TReplacePlan& plan, const TReplaceRun& run = {});

// The summary a history version of the change shows, in the language of texts (English when
// null): "entry 3: 02 1234 5678 → 03 8765 4321, bulk change". Empty when origin is not the
// record of such a change.
QString BulkChangeSummary(const QString& origin, const TCatalogue* texts);
// Why a customer was skipped, as the user reads it.
QString ReplaceSkipText(TReplaceSkip why, const TCatalogue* texts, const QString& detail = {});
