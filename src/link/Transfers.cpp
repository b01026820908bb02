/*
 * Moves each section of the configuration image between a TConfigImage and the communicator's
 * numbered tables, packing or unpacking one zeroed 1024-byte block per table around WriteTable and
 * ReadTable. Every transfer owns a TTransfer, which sets up and shows the progress display on
 * construction, advances it per table, and on Fail or Done hides it again. Fail notes the table on
 * the link and shows ErrorText in a box, and PassOver lets event transfers go on past Contact-ID
 * tables by noting them in the link's SkippedTables. RunTransfers runs a list of section steps in
 * order, stops at the first failure, and fills a TTransferAccount from the link's state.
 * TransferFailureText turns that account into the single message of the command.
 */
#include "Transfers.h"

#include "UiHost.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

using TBlock = uint8_t[Table::BlockSize];

// The common course of a transfer: progress maximum, caption and show on entry; a step per
// table; the warning box with ErrorText on a failure; hide at the end.
class TTransfer {
  public:
    // The maximum and the caption are set before Show. The maximum is meant to match the Step
    // calls of the transfer, e.g. 5 for the phonebook: three number tables, the types and the
    // codes.
    TTransfer(TLink& link, int maximum, const QString& caption) : link_(link) {
        Send(Progress::SetMaximum, maximum);
        link_.State.ProgressCaption = caption;
        Send(Progress::Show);
    }
    void Step() { Send(Progress::Step, 1); }
    // Shows ErrorText in the warning box (the transfer goes on only for Contact-ID tables).
    void ShowError() {
        if (link_.State.Ui)
            link_.State.Ui->MsgBox(link_.State.ErrorText, MsgKind::Warning, MsgButtons::Ok);
    }
    // FailedTable is what RunTransfers later copies into the account's Table. No box is shown when
    // failures are quiet or the user cancelled. The progress is hidden here and false is returned,
    // so callers can simply write return t.Fail(table).
    bool Fail(uint16_t table) {
        link_.FailedTable = table;
        if (!link_.QuietFailures && !link_.CancelRequested)
            ShowError();
        Send(Progress::Hide);
        return false;
    }
    // After a failed table that the transfer may pass over (a Contact-ID table, which older
    // devices lack): true when it goes on, with the table noted on the link and its message
    // shown unless the command gives one message at its end. A cancelled command and a silent
    // line end the transfer: nothing answers any more, and waiting on every remaining table
    // would only cost the installer minutes.
    bool PassOver(bool mayPass, uint16_t table) {
        // SkippedReason is set only while the list is still empty, so it keeps the ErrorText of
        // the first table passed over. Later skips only add their table number.
        if (!mayPass || link_.CancelRequested || link_.Silent)
            return false;
        if (link_.SkippedTables.isEmpty())
            link_.SkippedReason = link_.State.ErrorText;
        link_.SkippedTables << table;
        if (!link_.QuietFailures)
            ShowError();
        return true;
    }
    bool Done() {
        Send(Progress::Hide);
        return true;
    }

  private:
    // Without a Ui every progress command is dropped, so transfers also run with no display.
    void Send(Progress command, int value = 0) {
        if (link_.State.Ui)
            link_.State.Ui->Progress(command, value);
    }
    // A reference: the TTransfer must not outlive the link it reports on.
    TLink& link_;
};

// The catalogue text of the given number with "..." appended, used as the progress caption.
QString Caption(TLink& link, int text) {
    return link.State.LangText(text) + QStringLiteral("...");
}

// Views a whole TBlock as the fixed-extent span that WriteTable requires.
std::span<const uint8_t, Table::BlockSize> Source(const TBlock& block) {
    return std::span<const uint8_t, Table::BlockSize>(block, Table::BlockSize);
}

// Phonebook number tables: first entry and number of entries.
struct TNumberTable {
    uint16_t table;
    int first, count;
};
// Consecutive phonebook entries: table 101 holds entries 1–11, 112 holds 12–22 and 123 holds
// 23–32, NumberBytes per entry.
constexpr TNumberTable kNumberTables[] = {{101, 1, 11}, {112, 12, 11}, {123, 23, 10}};
constexpr uint16_t kTypeTable = 141, kCodeTable = 181;

// Options tables and the image offset of their data, in transfer order (300 has two bytes).
struct TOptionTable {
    uint16_t table;
    int offset, size;
};
// Seven tables. Together with the codes table this gives the 8 steps of the options progress
// maximum.
constexpr TOptionTable kOptionTables[] = {
    {300, Image::OptionsWordOffset, 2},   {320, Image::CallAttemptsOffset, 1},
    {321, Image::MessageDelayOffset, 1},  {322, Image::RepetitionsOffset, 1},
    {323, Image::RingsOffset, 1},         {400, Image::InputsOffset, 1},
    {500, Image::MessageLayoutOffset, 1},
};
// Two records of the codes table, the same table number as Table::AccessCodes.
constexpr uint16_t kCodesTable = 250;
constexpr uint16_t kCodesRecords = 2;

// One single-record table per output byte. SendOutputs gives byte i of its word to table i.
constexpr uint16_t kOutputTables[] = {410, 419, 420, 429};

// Event fields: offset in the 12-byte record and size.
struct TEventField {
    // events counts the records that have a table in this field.
    int offset, size, events;
};
// Field 0 covers 16 records and the others 15 each: 16 + 15 + 15 + 15 = 61, which is
// kEventTableCount.
constexpr TEventField kEventFields[] = {{0, 4, 16}, {4, 3, 15}, {7, 3, 15}, {10, 2, 15}};
// The only field whose failed tables PassOver may let through.
constexpr int kContactIdField = 2;
// Table of each field for records 1..16 (0: none).
constexpr uint16_t kEventTables[4][16] = {
    {611, 651, 612, 652, 613, 653, 614, 654, 615, 655, 616, 656, 617, 657, 618, 619},
    {621, 661, 622, 662, 623, 663, 624, 664, 625, 665, 626, 666, 627, 667, 628, 0},
    {631, 671, 632, 672, 633, 673, 634, 674, 635, 675, 636, 676, 637, 677, 638, 0},
    {641, 681, 642, 682, 643, 683, 644, 684, 645, 685, 646, 686, 647, 687, 648, 0},
};
constexpr int kEventTableCount = 61;

constexpr uint16_t kLogTable = 1, kLogPositionTable = 2;
// A position byte of 255 in table 2 means there is no write position.
constexpr uint8_t kNoPosition = 255;

} // namespace

// An out-of-range field or k gives 0, just as the table's own "none" entries do. For example,
// EventTable(1, 16) is 0 from the map itself.
uint16_t EventTable(int field, int k) {
    if (field < 0 || field > 3 || k < 1 || k > 16)
        return 0;
    return kEventTables[field][k - 1];
}

// A hex digit in either case maps to 0..15, and any other character maps to 0. For example, 'c'
// becomes 12.
uint8_t CustomerCodeToDevice(uint8_t c) {
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return 0;
}

// Values 0..15 become an uppercase hex digit. Larger values use their high nibble, so 0xA5 gives
// 'A'; the index never passes 15.
uint8_t CustomerCodeFromDevice(uint8_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return uint8_t(kHex[value < 16 ? value : value >> 4]);
}

// An already open port (Handle not -1) is reported as success without touching its settings.
// Otherwise the setting indices are written before each open attempt.
bool OpenLink(TLink& link) {
    TComm& comm = link.Comm;
    if (comm.Handle != -1)
        return true;
    comm.BaudIndex = 11;
    comm.ParityIndex = 0;
    comm.DataBitsIndex = 4;
    comm.StopBitsIndex = 0;
    if (CommOpen(comm))
        return true;
    // The port as the user named it: the device path given, else the COM port.
    const QString port =
        comm.DevicePath.isEmpty() ? QStringLiteral("COM %1").arg(comm.PortNumber) : comm.DevicePath;
    // Text 87 followed by the port in quotes, e.g. "COM 5" with a space, unlike LinkPortName.
    QString text = link.State.LangText(87) + QStringLiteral(" \"%1\"!").arg(port);
    if (!comm.OpenError.isEmpty())
        text += QStringLiteral("\r\n") + comm.OpenError;
    // ErrorText is set even when failures are quiet, so RunTransfers can still report the reason.
    link.State.ErrorText = text;
    if (link.State.Ui && !link.QuietFailures)
        link.State.Ui->MsgBox(text, MsgKind::Warning, MsgButtons::Ok);
    return false;
}

bool CloseLink(TLink& link) {
    CommClose(link.Comm);
    return true;
}

bool SendPhonebook(TLink& link, const TConfigImage& image) {
    TTransfer t(link, 5, Caption(link, 78));
    TBlock block{};
    for (const TNumberTable& nt : kNumberTables) {
        // Cleared per table so that bytes past the numbers written are zero.
        std::memset(block, 0, sizeof block);
        for (int i = 0; i < nt.count; ++i)
            std::memcpy(block + Image::NumberBytes * i,
                        image.at(TConfigImage::EntryOffset(nt.first + i) + Image::EntryNumber),
                        Image::NumberBytes);
        // The count is the number of entries in this table, so WriteTable sends record size ×
        // count bytes of the block.
        if (!WriteTable(link, nt.table, uint16_t(nt.count), Source(block)))
            return t.Fail(nt.table);
        t.Step();
    }
    std::memset(block, 0, sizeof block);
    // One type byte per entry: entry n at block index n − 1.
    for (int n = 1; n <= Image::EntryCount; ++n)
        block[n - 1] = image.EntryType(n);
    if (!WriteTable(link, kTypeTable, Image::EntryCount, Source(block)))
        return t.Fail(kTypeTable);
    t.Step();
    std::memset(block, 0, sizeof block);
    // Each customer code character is converted to its device value before writing: entry n's
    // codes start at CustomerCodeBytes × (n − 1).
    for (int n = 1; n <= Image::EntryCount; ++n)
        for (int c = 0; c < Image::CustomerCodeBytes; ++c)
            block[Image::CustomerCodeBytes * (n - 1) + c] =
                CustomerCodeToDevice(*image.at(TConfigImage::EntryOffset(n) + Image::EntryCustomerCode + c));
    if (!WriteTable(link, kCodeTable, Image::EntryCount, Source(block)))
        return t.Fail(kCodeTable);
    t.Step();
    return t.Done();
}

bool ReceivePhonebook(TLink& link, TConfigImage& image) {
    TTransfer t(link, 5, Caption(link, 85));
    TBlock block{};
    for (const TNumberTable& nt : kNumberTables) {
        std::memset(block, 0, sizeof block);
        // The block array converts to the span that ReadTable takes.
        if (!ReadTable(link, nt.table, uint16_t(nt.count), block))
            return t.Fail(nt.table);
        for (int i = 0; i < nt.count; ++i)
            std::memcpy(image.at(TConfigImage::EntryOffset(nt.first + i) + Image::EntryNumber),
                        block + Image::NumberBytes * i, Image::NumberBytes);
        t.Step();
    }
    std::memset(block, 0, sizeof block);
    if (!ReadTable(link, kTypeTable, Image::EntryCount, block))
        return t.Fail(kTypeTable);
    for (int n = 1; n <= Image::EntryCount; ++n)
        image.SetEntryType(n, block[n - 1]);
    t.Step();
    std::memset(block, 0, sizeof block);
    if (!ReadTable(link, kCodeTable, Image::EntryCount, block))
        return t.Fail(kCodeTable);
    // The reverse of the send: device values are turned back into hex characters in the image.
    for (int n = 1; n <= Image::EntryCount; ++n)
        for (int c = 0; c < Image::CustomerCodeBytes; ++c)
            *image.at(TConfigImage::EntryOffset(n) + Image::EntryCustomerCode + c) =
                CustomerCodeFromDevice(block[Image::CustomerCodeBytes * (n - 1) + c]);
    t.Step();
    return t.Done();
}

bool SendOutputs(TLink& link, uint32_t value) {
    TTransfer t(link, 4, Caption(link, 79));
    // Zeroed once: only block[0] ever changes, so any further bytes of a record stay zero.
    TBlock block{};
    for (int i = 0; i < 4; ++i) {
        // For example, value 0x44332211 writes 0x11 to table 410, 0x22 to 419, 0x33 to 420 and
        // 0x44 to 429.
        block[0] = uint8_t(value >> (8 * i));
        if (!WriteTable(link, kOutputTables[i], 1, Source(block)))
            return t.Fail(kOutputTables[i]);
        t.Step();
    }
    return t.Done();
}

bool ReceiveOutputs(TLink& link, std::span<uint8_t, Image::UsciteSize> section) {
    TTransfer t(link, 4, Caption(link, 84));
    TBlock block{};
    for (int i = 0; i < 4; ++i) {
        std::memset(block, 0, sizeof block);
        if (!ReadTable(link, kOutputTables[i], 1, block))
            return t.Fail(kOutputTables[i]);
        // Only the first byte of each table's record is kept.
        section[i] = block[0];
        t.Step();
    }
    return t.Done();
}

bool SendOptions(TLink& link, std::span<const uint8_t, Image::OpzioniSize> section) {
    // With no CurrentImage the codes have no source. The command fails before any progress or box,
    // leaving only ErrorText.
    if (!link.State.CurrentImage) {
        link.State.ErrorText = QStringLiteral("No customer is open: the access codes have no source.");
        return false;
    }
    // std::as_const selects the const CodiciOf, so the current image is only read.
    return SendOptions(link, section, CodiciOf(std::as_const(*link.State.CurrentImage)));
}

bool SendOptions(TLink& link, std::span<const uint8_t, Image::OpzioniSize> section,
                 std::span<const uint8_t, Image::CodiciSize> codes) {
    uint8_t options[Image::OpzioniSize];
    // The options are taken into a local copy before the first write starts.
    std::copy(section.begin(), section.end(), options);
    TTransfer t(link, 8, Caption(link, 80));
    TBlock block{};
    for (const TOptionTable& ot : kOptionTables) {
        std::memset(block, 0, sizeof block);
        // ot.offset is an offset in the whole image; subtracting OpzioniOffset gives its index in
        // the section. Table 300 takes 2 bytes, the others 1.
        std::memcpy(block, options + (ot.offset - Image::OpzioniOffset), size_t(ot.size));
        // Because the step comes first, the progress shows a table as counted even when its write
        // then fails.
        t.Step(); // this transfer steps before each write
        if (!WriteTable(link, ot.table, 1, Source(block)))
            return t.Fail(ot.table);
    }
    std::memset(block, 0, sizeof block);
    // The codes fill the start of the zeroed block, and two records of it are written.
    std::copy(codes.begin(), codes.end(), block);
    t.Step();
    if (!WriteTable(link, kCodesTable, kCodesRecords, Source(block)))
        return t.Fail(kCodesTable);
    return t.Done();
}

bool ReceiveOptions(TLink& link, std::span<uint8_t, Image::OpzioniSize> section) {
    if (!link.State.CurrentImage) {
        link.State.ErrorText = QStringLiteral("No customer is open: the access codes have no destination.");
        return false;
    }
    // Unlike the send, this uses the non-const CodiciOf, so the received codes land in
    // CurrentImage.
    return ReceiveOptions(link, section, CodiciOf(*link.State.CurrentImage));
}

bool ReceiveOptions(TLink& link, std::span<uint8_t, Image::OpzioniSize> section,
                    std::span<uint8_t, Image::CodiciSize> codes) {
    TTransfer t(link, 8, Caption(link, 83));
    TBlock block{};
    for (const TOptionTable& ot : kOptionTables) {
        std::memset(block, 0, sizeof block);
        if (!ReadTable(link, ot.table, 1, block))
            return t.Fail(ot.table);
        // Only the size bytes of each option go back into the section; the rest of the record is
        // dropped.
        std::memcpy(section.data() + (ot.offset - Image::OpzioniOffset), block, size_t(ot.size));
        t.Step();
    }
    std::memset(block, 0, sizeof block);
    if (!ReadTable(link, kCodesTable, kCodesRecords, block))
        return t.Fail(kCodesTable);
    // CodiciSize bytes are copied back, whatever the records' size.
    std::copy_n(block, Image::CodiciSize, codes.begin());
    t.Step();
    return t.Done();
}

bool SendEvents(TLink& link, std::span<const uint8_t, Image::EventiSize> section) {
    uint8_t events[Image::EventiSize];
    // The events are copied locally before the 61 writes begin.
    std::copy(section.begin(), section.end(), events);
    TTransfer t(link, kEventTableCount, Caption(link, 81));
    TBlock block{};
    for (int f = 0; f < 4; ++f) {
        const TEventField& field = kEventFields[f];
        for (int k = 1; k <= field.events; ++k) {
            std::memset(block, 0, sizeof block);
            // Field bytes of record k start at EventRecordSize × (k − 1) + offset. With 12-byte
            // records, the Contact-ID field of record 3 is bytes 31..33 of the section.
            std::memcpy(block, events + Image::EventRecordSize * (k - 1) + field.offset, size_t(field.size));
            const uint16_t table = kEventTables[f][k - 1];
            if (WriteTable(link, table, 1, Source(block))) {
                t.Step();
                continue;
            }
            // A failed table passed over gets no Step, so the progress then ends below its
            // maximum. Any other field, a cancel or a silent line ends the transfer.
            if (!t.PassOver(f == kContactIdField, table))
                return t.Fail(table);
        }
    }
    return t.Done();
}

bool ReceiveEvents(TLink& link, std::span<uint8_t, Image::EventiSize> section) {
    TTransfer t(link, kEventTableCount, Caption(link, 82));
    TBlock block{};
    for (int f = 0; f < 4; ++f) {
        const TEventField& field = kEventFields[f];
        for (int k = 1; k <= field.events; ++k) {
            std::memset(block, 0, sizeof block);
            const uint16_t table = kEventTables[f][k - 1];
            if (ReadTable(link, table, 1, block)) {
                std::memcpy(section.data() + Image::EventRecordSize * (k - 1) + field.offset, block,
                            size_t(field.size));
                t.Step();
                continue;
            }
            // A Contact-ID table passed over leaves the record's previous code.
            if (!t.PassOver(f == kContactIdField, table))
                return t.Fail(table);
        }
    }
    return t.Done();
}

bool ReceiveEventLog(TLink& link, std::span<uint8_t, Image::LogSize> section) {
    TTransfer t(link, 3, QStringLiteral("Uploading log..."));
    TBlock log;
    // Filled with 0xFF, so bytes the read does not cover look like unused log.
    std::memset(log, 0xFF, sizeof log);
    if (!ReadTable(link, kLogTable, Image::LogRecordCount, log))
        return t.Fail(kLogTable);
    t.Step();
    // The position is read into a block of its own so that the log stays intact.
    TBlock position;
    std::memset(position, 0xFF, sizeof position);
    if (!ReadTable(link, kLogPositionTable, 1, position))
        return t.Fail(kLogPositionTable);
    t.Step();

    const int p = position[0];
    constexpr int R = Image::LogRecordSize;
    // The log counts as wrapped when there is a write position and that slot already holds a
    // record, i.e. its first byte is nonzero.
    const bool wrapped = p != kNoPosition && log[R * p] != 0;
    if (wrapped) {
        // Oldest first: the slots from the write position to the end, then those before it.
        const int tail = (Image::LogRecordCount - p) * R;
        std::memcpy(section.data(), log + R * p, size_t(tail));
        std::memcpy(section.data() + tail, log, size_t(R * p));
    } else if (p == kNoPosition) {
        // Without a position the log is taken exactly as the device stores it.
        std::memcpy(section.data(), log, Image::LogSize);
    } else {
        // Records 0..p; record p (an empty slot) ends the list, the rest keep their content.
        std::memcpy(section.data(), log, size_t(R * (p + 1)));
    }
    return t.Done();
}

bool ReceiveAll(TLink& link, TConfigImage& image) {
    // && stops at the first section that fails. The codes are moved to and from this image, not
    // CurrentImage.
    return ReceivePhonebook(link, image) && ReceiveOutputs(link, UsciteOf(image)) &&
           ReceiveEvents(link, EventiOf(image)) && ReceiveOptions(link, OpzioniOf(image), CodiciOf(image));
}

bool SendAll(TLink& link, const TConfigImage& image) {
    return SendPhonebook(link, image) && SendOutputs(link, image.Word32(Image::UsciteOffset)) &&
           SendEvents(link, EventiOf(image)) && SendOptions(link, OpzioniOf(image), CodiciOf(image));
}

// "COM5" with no space, or the device path when one is given.
QString LinkPortName(const TLink& link) {
    return link.Comm.DevicePath.isEmpty() ? QStringLiteral("COM%1").arg(link.Comm.PortNumber)
                                          : link.Comm.DevicePath;
}

TTransferAccount RunTransfers(TLink& link, const QList<TTransferStep>& steps, bool openLink) {
    TTransferAccount account;
    // Cleared first so that the account reflects only this command's tables.
    link.FailedTable = 0;
    link.SkippedTables.clear();
    link.SkippedReason.clear();
    if (openLink && !OpenLink(link)) {
        account.PortFailed = true;
        account.Reason = link.State.ErrorText;
        // A port that did not open leaves every section as not started.
        for (const TTransferStep& step : steps)
            account.NotStarted << step.Section;
        return account;
    }
    for (const TTransferStep& step : steps) {
        if (account.Failed) {
            account.NotStarted << step.Section;
            continue;
        }
        // Comparing the SkippedTables count before and after tells whether this step passed over
        // tables.
        const qsizetype skippedBefore = link.SkippedTables.size();
        // Once cancelled, the step is not run at all and counts as the failed section, with
        // Cancelled set.
        const bool ran = !link.CancelRequested && step.Run(link);
        if (link.SkippedTables.size() > skippedBefore)
            account.InPart << step.Section;
        // A section with tables passed over goes to InPart, not Done, even though it returned
        // true.
        if (ran) {
            if (link.SkippedTables.size() == skippedBefore)
                account.Done << step.Section;
            continue;
        }
        // A section can be both InPart and Failed when it skipped tables before failing.
        account.Failed = step.Section;
        account.Cancelled = link.CancelRequested;
        account.Table = link.FailedTable;
        account.Reason = link.State.ErrorText;
        // Said as a device that stopped answering when nothing at all was heard.
        account.NoReply = link.Silent || account.Reason.contains(link.State.LangText(89));
    }
    account.Skipped = link.SkippedTables;
    account.SkippedReason = link.SkippedReason;
    return account;
}

QList<TTransferStep> ReceiveAllSteps(TConfigImage& image) {
    TConfigImage* i = &image;
    // The lambdas keep a pointer to the image, so the image must outlive every run of the returned
    // steps.
    return {
        {Section::Phonebook, [i](TLink& link) { return ReceivePhonebook(link, *i); }},
        {Section::Outputs, [i](TLink& link) { return ReceiveOutputs(link, UsciteOf(*i)); }},
        {Section::Events, [i](TLink& link) { return ReceiveEvents(link, EventiOf(*i)); }},
        {Section::Options, [i](TLink& link) { return ReceiveOptions(link, OpzioniOf(*i), CodiciOf(*i)); }},
    };
}

QList<TTransferStep> SendAllSteps(const TConfigImage& image) {
    const TConfigImage* i = &image;
    return {
        {Section::Phonebook, [i](TLink& link) { return SendPhonebook(link, *i); }},
        {Section::Outputs, [i](TLink& link) { return SendOutputs(link, i->Word32(Image::UsciteOffset)); }},
        {Section::Events, [i](TLink& link) { return SendEvents(link, EventiOf(*i)); }},
        {Section::Options, [i](TLink& link) { return SendOptions(link, OpzioniOf(*i), CodiciOf(*i)); }},
    };
}

namespace {
// An empty list gives text 632; otherwise the section captions in curly quotes, separated by
// commas.
QString SectionList(const TAppState& state, const QList<int>& sections) {
    if (sections.isEmpty())
        return state.LangText(632);
    QStringList names;
    for (int section : sections)
        names << QStringLiteral("\u201C%1\u201D").arg(state.LangText(section));
    return names.join(QStringLiteral(", "));
}

// The link's reason on one line.
QString OneLine(QString text) {
    // CRLF and LF become spaces, and simplified() then collapses runs of whitespace and trims the
    // ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QChar('\n'), QChar(' '));
    return text.simplified();
}
} // namespace

// Searches only the Contact-ID field's 15 records, returning the matching record k or 0.
int ContactIdEvent(uint16_t table) {
    for (int k = 1; k <= kEventFields[kContactIdField].events; ++k)
        if (kEventTables[kContactIdField][k - 1] == table)
            return k;
    return 0;
}

QString SkippedTablesText(const TAppState& state, const QList<uint16_t>& tables) {
    QStringList items;
    for (uint16_t table : tables) {
        // Events 1..15 are named by their row on the events page.
        const int k = ContactIdEvent(table);
        // A table outside the Contact-ID field is named by its number in place of the event text.
        const QString event = k > 0 ? state.LangText(57 + k) : QString::number(table);
        items << state.LangText(544).arg(event).arg(table);
    }
    return items.join(QStringLiteral(", "));
}

QString TransferFailureText(const TAppState& state, const TTransferAccount& account, bool sending) {
    if (account.Ok())
        return {};
    QStringList lines;
    const QString section = account.Failed ? state.LangText(*account.Failed) : QString();
    const QString skipped = SkippedTablesText(state, account.Skipped);
    const bool noReply = account.NoReply;
    // The main line in order of precedence: port failure, partial run, cancel, then a failure with
    // or without a reply. Each has separate texts for sending and receiving.
    if (account.PortFailed)
        lines << state.LangText(sending ? 627 : 623);
    else if (account.Partial())
        lines << state.LangText(sending ? 542 : 540).arg(skipped);
    else if (account.Cancelled)
        lines << (sending ? state.LangText(628).arg(section) : state.LangText(624));
    else if (sending)
        lines << state.LangText(noReply ? 625 : 626).arg(section).arg(account.Table);
    else
        lines << state.LangText(noReply ? 621 : 622).arg(section).arg(account.Table);
    // Tables passed over before the command stopped are named as well.
    if (!account.Partial() && !account.Skipped.isEmpty())
        lines << state.LangText(547).arg(skipped);
    // For example, if Events ran with a skip and Options then failed, done is Phonebook and
    // Outputs, and notWritten is Events and Options. A failed section already in InPart is not
    // added twice.
    if (sending && !account.PortFailed) {
        // The device cannot be rolled back: say what it holds now. A section with tables
        // passed over was written only in part.
        QList<int> done, notWritten = account.InPart;
        for (int s : account.Done)
            if (!account.InPart.contains(s))
                done << s;
        if (account.Failed && !notWritten.contains(*account.Failed))
            notWritten << *account.Failed;
        notWritten << account.NotStarted;
        lines << state.LangText(629).arg(SectionList(state, done), SectionList(state, notWritten));
        lines << state.LangText(account.Partial() ? 543 : 630);
    } else if (!sending && account.Partial()) {
        lines << state.LangText(541);
    }
    // A partial run explains its first skip; any other failure gives the link's reason. Nothing is
    // added for a cancel or an empty reason.
    const QString reason = account.Partial() ? account.SkippedReason : account.Reason;
    if (!account.Cancelled && !reason.isEmpty())
        lines << state.LangText(633).arg(OneLine(reason));
    // The cable and the port are worth checking only when something stopped the command.
    if (!account.Cancelled && !account.Partial())
        lines << state.LangText(631);
    return lines.join(QStringLiteral("\n\n"));
}
