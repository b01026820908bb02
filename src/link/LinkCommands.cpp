/*
 * Turns a section name into transfer steps, runs them through RunTransfers, closes the link and
 * turns the resulting account into an exit status with stdout and stderr lines. GetCommand
 * receives into a copy, SendCommand sends and, when asked, reads back, and VerifyCommand only
 * reads back; the last two share Compare. Every command runs its transfers, then calls CloseLink,
 * and only then builds its outcome. A send with verification therefore runs two transfer rounds,
 * each followed by CloseLink.
 */
#include "LinkCommands.h"

#include "ImageFields.h"

// Names match exactly and are case-sensitive. section is written only on a match, so on false the
// caller's value is left as it was.
bool ParseLinkSection(const QString& name, TLinkSection& section) {
    static const std::pair<const char*, TLinkSection> kNames[] = {
        {"phonebook", TLinkSection::Phonebook}, {"outputs", TLinkSection::Outputs},
        {"events", TLinkSection::Events},       {"options", TLinkSection::Options},
        {"log", TLinkSection::Log},             {"all", TLinkSection::All}};
    for (const auto& [text, value] : kNames)
        if (name == QLatin1String(text)) {
            section = value;
            return true;
        }
    return false;
}

// Each lambda captures a pointer to image, so image must outlive the returned steps; it is written
// only when a step runs, not when the list is built.
QList<TTransferStep> ReceiveSectionSteps(TLinkSection section, TConfigImage& image) {
    TConfigImage* i = &image;
    switch (section) {
    case TLinkSection::Phonebook:
        return {{Section::Phonebook, [i](TLink& link) { return ReceivePhonebook(link, *i); }}};
    case TLinkSection::Outputs:
        return {{Section::Outputs, [i](TLink& link) { return ReceiveOutputs(link, UsciteOf(*i)); }}};
    case TLinkSection::Events:
        return {{Section::Events, [i](TLink& link) {
                     // Options and events form one step. && makes ReceiveEvents run only after
                     // ReceiveOptions succeeded, so a failed options read also leaves the events
                     // unread.
                     return ReceiveOptions(link, OpzioniOf(*i), CodiciOf(*i)) && ReceiveEvents(link, EventiOf(*i));
                 }}};
    case TLinkSection::Options:
        return {{Section::Options, [i](TLink& link) { return ReceiveOptions(link, OpzioniOf(*i), CodiciOf(*i)); }}};
    case TLinkSection::Log:
        return {{Section::EventLog, [i](TLink& link) { return ReceiveEventLog(link, LogOf(*i)); }}};
    case TLinkSection::All:
        return ReceiveAllSteps(image);
    }
    return {};
}

QList<TTransferStep> SendSectionSteps(TLinkSection section, const TConfigImage& image) {
    const TConfigImage* i = &image;
    switch (section) {
    case TLinkSection::Phonebook:
        return {{Section::Phonebook, [i](TLink& link) { return SendPhonebook(link, *i); }}};
    case TLinkSection::Outputs:
        // Only the 32-bit word at Image::UsciteOffset is passed, not the whole image.
        return {{Section::Outputs, [i](TLink& link) { return SendOutputs(link, i->Word32(Image::UsciteOffset)); }}};
    case TLinkSection::Events:
        return {{Section::Events, [i](TLink& link) { return SendEvents(link, EventiOf(*i)); }}};
    case TLinkSection::Options:
        return {{Section::Options, [i](TLink& link) { return SendOptions(link, OpzioniOf(*i), CodiciOf(*i)); }}};
    case TLinkSection::All:
        return SendAllSteps(image);
    // Log has no send step: it falls through to the empty list.
    case TLinkSection::Log:
        break;
    }
    return {};
}

// The order of the checks decides the status. Ok is tested first, then Cancelled before Partial,
// so a cancelled run that also skipped a table gives 130, not 3.
int TransferStatus(const TTransferAccount& account) {
    if (account.Ok())
        return LinkExit::Ok;
    if (account.Cancelled)
        return LinkExit::Interrupted;
    return account.Partial() ? LinkExit::Partial : LinkExit::Failed;
}

namespace {
// The account's status and, unless it is a plain success, its one message.
TLinkOutcome Accounted(const TAppState& state, const TTransferAccount& account, bool sending) {
    TLinkOutcome outcome;
    outcome.Status = TransferStatus(account);
    if (outcome.Status != LinkExit::Ok)
        outcome.Err << TransferFailureText(state, account, sending);
    return outcome;
}

// Reads the section into a copy of expected and compares. What the transfers do not move (and
// a table passed over) stays equal to expected, so a table that could not be read is named as
// not compared instead.
TLinkOutcome Compare(TLink& link, TLinkSection section, const TConfigImage& expected, bool quiet,
                     const char* sameText) {
    // Reading into a copy of expected keeps every field the transfers leave alone equal, so the
    // comparison shows only what was actually read and differs.
    TConfigImage device = expected;
    const TTransferAccount account = RunTransfers(link, ReceiveSectionSteps(section, device), true);
    CloseLink(link);
    // Only a run with nothing usable returns early. A partial run goes on and compares what did
    // arrive.
    if (!account.Ok() && !account.Partial())
        return Accounted(link.State, account, false);
    TLinkOutcome outcome;
    const auto differences = DiffImages(expected, device, &link.State.Catalogue);
    for (const auto& [a, b] : differences)
        outcome.Out << a.Name + ": " + a.Value + " -> " + b.Value;
    if (account.Partial()) {
        outcome.Err << link.State.LangText(545).arg(SkippedTablesText(link.State, account.Skipped));
        // With skipped tables, what was read decides the status: 3 when it all matched, 1 when
        // something differed.
        outcome.Status = differences.isEmpty() ? LinkExit::Partial : LinkExit::Failed;
        return outcome;
    }
    if (!differences.isEmpty())
        outcome.Status = LinkExit::Failed;
    else if (!quiet)
        outcome.Err << QString::fromUtf8(sameText);
    return outcome;
}
} // namespace

TLinkOutcome GetCommand(TLink& link, TLinkSection section, TConfigImage& image) {
    TConfigImage received = image;
    const TTransferAccount account = RunTransfers(link, ReceiveSectionSteps(section, received), true);
    CloseLink(link);
    // All or nothing: a section with a table that was not read is not the device's.
    if (account.Ok())
        image = received;
    return Accounted(link.State, account, false);
}

TLinkOutcome SendCommand(TLink& link, TLinkSection section, const TConfigImage& image, bool verify, bool quiet) {
    const TTransferAccount account = RunTransfers(link, SendSectionSteps(section, image), true);
    CloseLink(link);
    // A failed or partial send never reads back; it reports its own account with sending set.
    if (!account.Ok() || !verify)
        return Accounted(link.State, account, true);
    return Compare(link, section, image, quiet, "checked: the device holds the same configuration");
}

TLinkOutcome VerifyCommand(TLink& link, TLinkSection section, const TConfigImage& expected, bool quiet) {
    return Compare(link, section, expected, quiet, "the device holds the same configuration");
}
