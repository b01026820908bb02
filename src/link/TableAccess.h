#pragma once
// The communicator's numbered memory tables: learn a table's record size and start address,
// then read or write its memory by address. Every operation is a short series of
// transactions; a failure leaves its reason in ErrorText.

#include "FrameProtocol.h"

#include <cstdint>
#include <span>

struct TTableInfo {
    uint8_t RecordSize = 0;
    uint16_t StartAddress = 0;
};

namespace Table {
// Largest byte count of one read request (its count is one byte).
constexpr int MaxReadBlock = 255;
// The source block of a write and the usual destination of a read.
constexpr int BlockSize = 1024;
// Most data bytes one write request can carry: a frame takes 8 bytes beyond its payload of
// address and data, and must fit the 1024-byte TxBuffer (fewer when bytes need escaping).
constexpr int MaxWriteBytes = BlockSize - 8 - 2;
// Payload of the command that starts the device's boot loader.
constexpr uint8_t UpgradeEntry[6] = {0x05, 0xE3, 0xCF, 0x03, 0x94, 0x68};
constexpr int UpgradeEntrySettleMs = 500;
// The table of the installer and user codes: its bytes never stand in a line trace.
constexpr uint16_t AccessCodes = 250;
} // namespace Table

// The table's record size and start address. On failure ErrorText holds the reason of the
// last attempt.
bool GetTableInfo(TLink& link, uint16_t table, TTableInfo& info);

// Reads count records of the table into destination, in requests of at most 255 bytes. A
// device that reports more than the destination holds is refused before any read.
bool ReadTable(TLink& link, uint16_t table, uint16_t count, std::span<uint8_t> destination);

// Writes the first record size x count bytes of the 1024-byte source block (copied on entry)
// to the table's first count records.
bool WriteTable(TLink& link, uint16_t table, uint16_t count,
                std::span<const uint8_t, Table::BlockSize> source);

// Sends the firmware-upgrade entry command (no reply is awaited) and waits 500 ms on the
// link's clock. Always true.
bool EnterUpgradeMode(TLink& link);
