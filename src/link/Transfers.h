#pragma once
// Section transfers: each section of the configuration image moved to ("Send") or from
// ("Receive") the communicator's tables, with the progress display and the failure box.
//
// Callers: a page's Get or Set runs CloseLink, OpenLink, its transfer only when the link
// opened, then CloseLink. Load all and Send all run ReceiveAll / SendAll in between.

#include "ConfigImage.h"
#include "TableAccess.h"

#include <functional>

#include <QList>
#include <cstdint>
#include <optional>
#include <span>

// Opens the link's port at 115200 bit/s 8N1 unless it is open already. On failure the plain
// message (text 87 "COM n"! or the device path given) is shown, followed by the port layer's reason when it has one,
// and the same text is left in ErrorText.
bool OpenLink(TLink& link);
bool CloseLink(TLink& link);

// Phonebook: tables 101, 112, 123 (numbers), 141 (types), 181 (customer codes).
bool SendPhonebook(TLink& link, const TConfigImage& image);
bool ReceivePhonebook(TLink& link, TConfigImage& image);

// Outputs: tables 410, 419, 420, 429. The send takes the four DataUscite bytes as one
// little-endian word (byte 2476 lowest).
bool SendOutputs(TLink& link, uint32_t value);
bool ReceiveOutputs(TLink& link, std::span<uint8_t, Image::UsciteSize> section);

// Options and codes: tables 300, 320, 321, 322, 323, 400, 500 from DataOpzioni and 250 from
// DataCodici. Without a codes section the codes of CurrentImage are used.
bool SendOptions(TLink& link, std::span<const uint8_t, Image::OpzioniSize> section);
bool SendOptions(TLink& link, std::span<const uint8_t, Image::OpzioniSize> section,
                 std::span<const uint8_t, Image::CodiciSize> codes);
bool ReceiveOptions(TLink& link, std::span<uint8_t, Image::OpzioniSize> section);
bool ReceiveOptions(TLink& link, std::span<uint8_t, Image::OpzioniSize> section,
                    std::span<uint8_t, Image::CodiciSize> codes);

// Events and actions: 61 tables, one per field and event. A Contact-ID table that the device
// answers wrongly or refuses (older devices lack that row) is noted in the link's
// SkippedTables, shown unless failures are quiet, and passed over: the transfer goes on and
// can end with true, but a command that accounts for it is no plain success. A Contact-ID
// table that got no reply at all ends the transfer like any other table.
bool SendEvents(TLink& link, std::span<const uint8_t, Image::EventiSize> section);
bool ReceiveEvents(TLink& link, std::span<uint8_t, Image::EventiSize> section);

// The event log (tables 1 and 2), oldest record first when the log has wrapped.
bool ReceiveEventLog(TLink& link, std::span<uint8_t, Image::LogSize> section);

// Load all / Send all order: phonebook, outputs, events, options, each only when the one
// before succeeded. The link must be open; the codes go to and from this image.
bool ReceiveAll(TLink& link, TConfigImage& image);
bool SendAll(TLink& link, const TConfigImage& image);

// What a command of one or more transfers did, so that one message can say what the customer
// and the device now hold. A section is named by the catalogue text of its page's caption.
namespace Section {
constexpr int Phonebook = 24, Outputs = 25, Events = 26, Options = 27, EventLog = 137;
}
struct TTransferAccount {
    QList<int> Done;            // sections moved completely, in order
    QList<int> InPart;          // sections that ran with tables passed over (Skipped)
    std::optional<int> Failed;  // the section that failed or was cancelled
    QList<int> NotStarted;      // sections after it that the command did not reach
    bool PortFailed = false;    // the port could not be opened: nothing moved
    bool Cancelled = false;     // the user stopped the command
    bool NoReply = false;       // the device stopped answering (else it answered wrongly)
    uint16_t Table = 0;         // the table whose operation failed
    QString Reason;             // ErrorText of the failure, as the link gave it
    QList<uint16_t> Skipped;    // tables passed over (Contact-ID codes not moved), in order
    QString SkippedReason;      // ErrorText of the first of them
    // Everything moved: the only plain success.
    bool Ok() const { return !PortFailed && !Failed && Skipped.isEmpty(); }
    // Every section ran to its end, but some tables were passed over.
    bool Partial() const { return !PortFailed && !Failed && !Skipped.isEmpty(); }
};

// Runs the transfers of a command in order, each only when the ones before succeeded, with the
// link open already or opened first (openLink), and accounts for them. Each step is a section
// and its transfer.
struct TTransferStep {
    int Section;
    std::function<bool(TLink&)> Run;
};
TTransferAccount RunTransfers(TLink& link, const QList<TTransferStep>& steps, bool openLink);

// The steps of Load all into image and of Send all from it.
QList<TTransferStep> ReceiveAllSteps(TConfigImage& image);
QList<TTransferStep> SendAllSteps(const TConfigImage& image);

// The one message of a command that failed or moved only part: the installer's words (for a
// receive, that the customer was not changed; for a send, which sections the device holds
// now), the events whose Contact-ID code was not moved, the technical reason and, unless the
// user cancelled, the advice on the cable and the port. Empty for a plain success.
QString TransferFailureText(const TAppState& state, const TTransferAccount& account, bool sending);
// The Contact-ID codes of the tables passed over, as the installer knows them:
// "“Input 1 alarm” (table 631), “Input 2 alarm” (table 632)".
QString SkippedTablesText(const TAppState& state, const QList<uint16_t>& tables);
// The event record (1..15) whose Contact-ID code table is given; 0 for any other table.
int ContactIdEvent(uint16_t table);
// The port as the user knows it: "COM5", or the device path given.
QString LinkPortName(const TLink& link);

// The sections of an image as the transfers take them.
inline std::span<uint8_t, Image::UsciteSize> UsciteOf(TConfigImage& i) {
    return std::span<uint8_t, Image::UsciteSize>(i.at(Image::UsciteOffset), Image::UsciteSize);
}
inline std::span<uint8_t, Image::OpzioniSize> OpzioniOf(TConfigImage& i) {
    return std::span<uint8_t, Image::OpzioniSize>(i.at(Image::OpzioniOffset), Image::OpzioniSize);
}
inline std::span<const uint8_t, Image::OpzioniSize> OpzioniOf(const TConfigImage& i) {
    return std::span<const uint8_t, Image::OpzioniSize>(i.at(Image::OpzioniOffset), Image::OpzioniSize);
}
inline std::span<uint8_t, Image::CodiciSize> CodiciOf(TConfigImage& i) {
    return std::span<uint8_t, Image::CodiciSize>(i.at(Image::CodiciOffset), Image::CodiciSize);
}
inline std::span<const uint8_t, Image::CodiciSize> CodiciOf(const TConfigImage& i) {
    return std::span<const uint8_t, Image::CodiciSize>(i.at(Image::CodiciOffset), Image::CodiciSize);
}
inline std::span<uint8_t, Image::EventiSize> EventiOf(TConfigImage& i) {
    return std::span<uint8_t, Image::EventiSize>(i.at(Image::EventiOffset), Image::EventiSize);
}
inline std::span<const uint8_t, Image::EventiSize> EventiOf(const TConfigImage& i) {
    return std::span<const uint8_t, Image::EventiSize>(i.at(Image::EventiOffset), Image::EventiSize);
}
inline std::span<uint8_t, Image::LogSize> LogOf(TConfigImage& i) {
    return std::span<uint8_t, Image::LogSize>(i.at(Image::LogOffset), Image::LogSize);
}

// The table map of the events section: the table of field f (0 numbers to call, 1 voice
// messages, 2 Contact-ID code, 3 SIA code) of event record k (1..16); 0 where there is none.
uint16_t EventTable(int field, int k);

// Customer code characters to the values the device keeps, and back.
uint8_t CustomerCodeToDevice(uint8_t character);
uint8_t CustomerCodeFromDevice(uint8_t value);
