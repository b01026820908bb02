#include "TableAccess.h"

#include "Clock.h"
#include "LineTrace.h"

#include <algorithm>
#include <cstring>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Payload of a table-information answer: the table number, one byte, the start address and
// the record size.
constexpr int kTableInfoPayload = 6;

// The bytes of the access-code table are masked in the line trace from the moment its place
// is known, before any of them crosses the line.
void MaskAccessCodes(TLink& link, uint16_t table, const TTableInfo& info, int total) {
    if (link.Comm.Trace && table == Table::AccessCodes)
        link.Comm.Trace->MaskAddresses(info.StartAddress, total);
}

// "text 86 N" followed by the given mark, as the failure texts of the table operations end.
QString TableLabel(const TLink& link, uint16_t table, const char* mark) {
    return link.State.LangText(86) + ' ' + QString::number(table) + QLatin1String(mark);
}

bool TransactPayload(TLink& link, int n, uint16_t code, const TReplyPattern& expected) {
    const int length = BuildFrame(std::span<uint8_t>(link.TxBuffer), n, code);
    if (length == 0)
        return false;
    return Transact(link, link.TxBuffer, length, expected);
}

} // namespace

bool GetTableInfo(TLink& link, uint16_t table, TTableInfo& info) {
    link.TxBuffer[0] = uint8_t(table >> 8);
    link.TxBuffer[1] = uint8_t(table);
    // The answer names the table asked for and carries the start address and the record
    // size at payload 3..5; any other reply answers another request.
    if (!TransactPayload(link, 2, Frame::TableInfo,
                         TReplyPattern::Echoing(Frame::TableInfoReply, table, kTableInfoPayload, -1)))
        return false;
    info.RecordSize = link.ReplyBuffer[10];
    info.StartAddress = uint16_t(link.ReplyBuffer[8] << 8 | link.ReplyBuffer[9]);
    return true;
}

bool ReadTable(TLink& link, uint16_t table, uint16_t count, std::span<uint8_t> destination) {
    TTableInfo info;
    if (!GetTableInfo(link, table, info)) {
        link.State.ErrorText += kCrLf + TableLabel(link, table, ".");
        return false;
    }
    const int total = info.RecordSize * count;
    if (size_t(total) > destination.size()) {
        link.State.ErrorText =
            TableLabel(link, table, ".") + kCrLf +
            QStringLiteral("The device reports %1 bytes (%2 records of %3 bytes); at most %4 fit.")
                .arg(total)
                .arg(count)
                .arg(info.RecordSize)
                .arg(destination.size());
        return false;
    }
    MaskAccessCodes(link, table, info, total);
    const int blocks = std::max(1, (total + Table::MaxReadBlock - 1) / Table::MaxReadBlock);
    for (int b = 0; b < blocks; ++b) {
        const int offset = Table::MaxReadBlock * b;
        const int want = std::min(Table::MaxReadBlock, total - offset);
        const uint16_t address = uint16_t(info.StartAddress + offset);
        link.TxBuffer[0] = uint8_t(address >> 8);
        link.TxBuffer[1] = uint8_t(address);
        link.TxBuffer[2] = uint8_t(want);
        // The answer carries the address asked for and exactly the bytes asked for; any other
        // reply answers another request (a short one would also leave old bytes in the data).
        // When nothing was asked for, nothing is read from the reply, whatever its length.
        if (!TransactPayload(link, 3, Frame::ReadTable,
                             TReplyPattern::Echoing(Frame::ReadTableReply, address, 2 + want, want > 0 ? 2 + want : -1)))
            return false;
        std::memcpy(destination.data() + offset, link.ReplyBuffer + 7, size_t(want));
    }
    return true;
}

bool WriteTable(TLink& link, uint16_t table, uint16_t count,
                std::span<const uint8_t, Table::BlockSize> source) {
    uint8_t block[Table::BlockSize];
    std::memcpy(block, source.data(), sizeof block);

    TTableInfo info;
    if (!GetTableInfo(link, table, info)) {
        link.State.ErrorText = TableLabel(link, table, "!");
        return false;
    }
    const int total = info.RecordSize * count;
    // The request (address and data, framed) must fit TxBuffer.
    if (total > Table::MaxWriteBytes) {
        link.State.ErrorText =
            TableLabel(link, table, "!") + kCrLf +
            QStringLiteral("The device reports %1 bytes (%2 records of %3 bytes); at most %4 "
                           "can be written at once.")
                .arg(total)
                .arg(count)
                .arg(info.RecordSize)
                .arg(Table::MaxWriteBytes);
        return false;
    }
    MaskAccessCodes(link, table, info, total);
    link.TxBuffer[0] = uint8_t(info.StartAddress >> 8);
    link.TxBuffer[1] = uint8_t(info.StartAddress);
    std::memcpy(link.TxBuffer + 2, block, size_t(total));
    const int length = BuildFrame(std::span<uint8_t>(link.TxBuffer), total + 2, Frame::WriteTable);
    if (length == 0) {
        link.State.ErrorText =
            TableLabel(link, table, "!") + kCrLf +
            QStringLiteral("The request of %1 bytes does not fit the link's buffer once escaped.")
                .arg(total + 2);
        return false;
    }
    return Transact(link, link.TxBuffer, length, Frame::WriteTableReply);
}

bool EnterUpgradeMode(TLink& link) {
    std::memcpy(link.TxBuffer, Table::UpgradeEntry, sizeof Table::UpgradeEntry);
    const int length =
        BuildFrame(std::span<uint8_t>(link.TxBuffer), int(sizeof Table::UpgradeEntry), Frame::WriteTable);
    CommDrain(link.Comm);
    CommWrite(link.Comm, link.TxBuffer, uint16_t(length));
    qCDebug(lcLink).noquote() << "-> (upgrade entry)" << HexBytes(link.TxBuffer, length);
    CommClock(link.Comm).SleepMs(Table::UpgradeEntrySettleMs);
    return true;
}
