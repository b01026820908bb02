#pragma once
// The communicator's memory and numbered tables, and its answers to the three requests.
//
// Memory map (64 KB address space; bytes outside any table read as 0xFF until written):
//
//   0x0100  phonebook: 101, 112, 123 (numbers, 20-byte records), 141 (types), 181 (codes)
//   0x0440  250 access codes (2 x 6)
//   0x044C  300 options word (2), 320, 321, 322, 323, 400, 500 (1 each)
//   0x0454  410, 419, 420, 429 outputs (1 each)
//   0x0460  events: record k (1..16) at 0x0460 + 12 (k - 1): numbers to call (4 bytes, tables
//           611..619 / 651..657), voice messages (3, 621.. / 661..), Contact-ID (3, 631.. / 671..),
//           SIA (2, 641.. / 681..); record 16 has only its numbers table (619)
//   0x0600  event log table 1: 256 records of 3 bytes
//   0x0900  event log table 2: 1 byte, the slot written next
//   0x0A00  voice messages 501..508: one 1-byte record each, at 0x0A00 + n - 1
//
// The customer codes of table 181 are held as one value 0..15 per character.
//
// Requests the device does not understand get no reply. A table number it does not know is
// described as record size 0 at address 0, so the console reads and writes nothing there.

#include "ConfigImage.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

enum class TableKind { Config, CustomerCode, Log, LogNext, Voice };

struct TTableDef {
    uint16_t Number;
    uint8_t RecordSize;
    uint16_t Records;
    uint16_t Address;
    TableKind Kind;
    int ImageOffset; // image offset of record 0 (configuration tables)
    int ImageStride; // image distance between records
    int Bytes() const { return RecordSize * Records; }
};

// The device's reply to one request.
struct TDeviceAnswer {
    enum class Action { Reply, NoReply, EnterBootLoader };
    Action What = Action::NoReply;
    uint16_t Code = 0;
    QByteArray Payload;
    int Table = -1; // the table the request concerned, -1 for none
    QString Note;   // one line for the log
};

constexpr uint16_t UpgradeAddress = 0x05E3;
inline const QByteArray UpgradeKey = QByteArray::fromHex("CF039468");

class TDevice {
public:
    TDevice(); // factory defaults: the tables of a new customer's image

    void LoadImage(const TConfigImage& image);
    // The configuration tables as an image: a new customer's image with every table copied in,
    // so that two devices with equal tables dump equal images.
    TConfigImage DumpImage() const;
    void SetLog(const std::array<uint8_t, Image::LogSize>& records, uint8_t next);
    void SetPlaySeconds(int seconds) { playSeconds_ = seconds; }

    TDeviceAnswer Handle(uint16_t code, const QByteArray& payload);

    static const std::vector<TTableDef>& Tables();
    static const TTableDef* FindTable(uint16_t number);
    static const TTableDef* TableAt(uint16_t address);
    // The image the factory defaults and the dumps start from.
    static TConfigImage NewImage();

    uint8_t Byte(uint16_t address) const { return memory_[address]; }
    // Length in seconds of voice message n (1..8) under the stored message layout.
    int MessageLength(int n) const;

private:
    TDeviceAnswer Info(uint16_t table);
    TDeviceAnswer Read(uint16_t address, int count);
    TDeviceAnswer Write(uint16_t address, const QByteArray& data);

    std::array<uint8_t, 65536> memory_;
    int playSeconds_ = -1;
};
