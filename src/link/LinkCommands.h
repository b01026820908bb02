#pragma once
// The tool's transfer commands (talvo2 get, send, verify): which transfers a section runs, what
// the command says and its exit status. They live in the core so that the tool and the tests
// run the very same course, the tests on an injected clock.

#include "Transfers.h"

#include <QStringList>

// Exit statuses of the tool.
namespace LinkExit {
constexpr int Ok = 0;            // the whole operation succeeded and its result is exactly right
constexpr int Failed = 1;        // it failed (or a comparison found differences)
constexpr int Usage = 2;         // the command line was wrong
constexpr int Partial = 3;       // it ran to its end, but some tables were not transferred
constexpr int Interrupted = 130; // Ctrl+C stopped it after the request in flight
} // namespace LinkExit

enum class TLinkSection { Phonebook, Outputs, Events, Options, Log, All };

// "phonebook", "outputs", "events", "options", "log", "all".
bool ParseLinkSection(const QString& name, TLinkSection& section);

// The transfers of a section, accounted as the console accounts them. The events are received
// as the events page receives them: the options first, the events only when they arrived.
QList<TTransferStep> ReceiveSectionSteps(TLinkSection section, TConfigImage& image);
QList<TTransferStep> SendSectionSteps(TLinkSection section, const TConfigImage& image);

// What a command printed and how it ended.
struct TLinkOutcome {
    int Status = LinkExit::Ok;
    QStringList Out; // standard output: the fields that differ, one per line
    QStringList Err; // standard error: the command's message
};

// The exit status of an account: 0 only for a plain success.
int TransferStatus(const TTransferAccount& account);

// get: the section is received into a copy, which image takes only when everything arrived
// (status 0); otherwise image is left as it was and the message says what was not read.
TLinkOutcome GetCommand(TLink& link, TLinkSection section, TConfigImage& image);
// send: the section of image goes to the device; with verify it is read back and compared.
// quiet leaves out the confirmation of an equal comparison.
TLinkOutcome SendCommand(TLink& link, TLinkSection section, const TConfigImage& image, bool verify,
                         bool quiet);
// verify: the section is read from the device and compared with expected. Status 0 only when
// every table was read and nothing differs; 1 when something differs or nothing could be read;
// 3 when what was read is equal but some tables could not be read (they are named as not
// compared).
TLinkOutcome VerifyCommand(TLink& link, TLinkSection section, const TConfigImage& expected, bool quiet);
