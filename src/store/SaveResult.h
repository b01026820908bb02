#pragma once
// What a save of a customer answers, and the question it asks before it replaces what someone
// else stored.

#include "ModuloDati.h"
#include "StoreAnswer.h"

#include <QString>
#include <functional>

class TUiHost;

// Saved: stored whole. Declined: a question was answered No and nothing was stored. Failed:
// nothing was stored. MaybeSaved: the connection was lost after the commit was sent, so the
// stored customer is either the old or the new version (loading it tells which).
enum class TSaveOutcome { Saved, Declined, Failed, MaybeSaved };

// Asked before a save replaces another customer stored under the code, a newer version saved by
// someone else or a delete by someone else since the load: true replaces, false stores nothing.
using TOverwriteQuestion = std::function<bool(const QString& question)>;

// The question asked through a UI host's Yes/No message box (a warning); without a host the
// answer is Yes.
TOverwriteQuestion AskThrough(TUiHost* ui);

class TSaveResult {
public:
    static TSaveResult Saved(const TStoredVersion& version) { return {TSaveOutcome::Saved, version}; }
    static TSaveResult Declined(QString question) { return {TSaveOutcome::Declined, std::move(question)}; }
    static TSaveResult Failed(QString reason) { return {TSaveOutcome::Failed, std::move(reason)}; }
    static TSaveResult MaybeSaved(QString reason) { return {TSaveOutcome::MaybeSaved, std::move(reason)}; }

    TSaveOutcome Outcome() const { return outcome_; }
    // True only when the customer was stored.
    explicit operator bool() const { return outcome_ == TSaveOutcome::Saved; }
    // The version the save stored; asking any other answer for it throws std::bad_optional_access.
    const TStoredVersion& Version() const { return answer_.Value(); }
    // The question answered No (Declined), or why nothing or maybe nothing was stored, as the
    // sentence the user reads; empty when saved.
    const QString& Reason() const { return answer_.Reason(); }

private:
    TSaveResult(TSaveOutcome outcome, const TStoredVersion& version) : outcome_(outcome), answer_(version) {}
    TSaveResult(TSaveOutcome outcome, QString reason)
        : outcome_(outcome), answer_(TStoreAnswer<TStoredVersion>::Failed(std::move(reason))) {}
    TSaveOutcome outcome_;
    TStoreAnswer<TStoredVersion> answer_;
};
