/*
 * Models the communicator's 64 KB memory as a set of numbered tables and answers the table-info,
 * read and write requests against it. BuildTables lays out every table once, giving its device
 * address and, for configuration tables, where its records sit in a configuration image. LoadImage
 * and DumpImage copy between image and memory through that layout, turning customer-code
 * characters into values 0..15 and back. Handle checks each request's payload length and
 * dispatches to Info, Read or Write. Reads of voice-message records answer a playing time, and
 * writing the upgrade key to the upgrade address hands over to the boot loader instead of touching
 * memory.
 */
#include "Device.h"

#include "Frame.h"

#include <algorithm>

namespace {

constexpr uint16_t kEventsAddress = 0x0460, kLogAddress = 0x0600, kLogNextAddress = 0x0900,
                   kVoiceAddress = 0x0A00;

std::vector<TTableDef> BuildTables() {
    std::vector<TTableDef> t;
    // Records of a table are contiguous in memory, but in the image they sit stride bytes apart
    // from offset, so phonebook fields interleave with the other fields of each entry.
    auto config = [&](uint16_t number, uint8_t size, uint16_t records, uint16_t address, int offset,
                      int stride, TableKind kind = TableKind::Config) {
        t.push_back({number, size, records, address, kind, offset, stride});
    };
    const int entry = Image::EntrySize;
    // Phonebook.
    config(101, 20, 11, 0x0100, Image::EntryNumber, entry);
    // Table 112 continues the phonebook at entry 11 and table 123 at entry 22, so the three number
    // tables cover entries 0 to 31.
    config(112, 20, 11, 0x01DC, 11 * entry + Image::EntryNumber, entry);
    config(123, 20, 10, 0x02B8, 22 * entry + Image::EntryNumber, entry);
    config(141, 1, 32, 0x0380, Image::EntryType, entry);
    config(181, 5, 32, 0x03A0, Image::EntryCustomerCode, entry, TableKind::CustomerCode);
    // Codes and options.
    config(250, 6, 2, 0x0440, Image::CodiciOffset, 6);
    config(300, 2, 1, 0x044C, Image::OptionsWordOffset, 2);
    config(320, 1, 1, 0x044E, Image::CallAttemptsOffset, 1);
    config(321, 1, 1, 0x044F, Image::MessageDelayOffset, 1);
    config(322, 1, 1, 0x0450, Image::RepetitionsOffset, 1);
    config(323, 1, 1, 0x0451, Image::RingsOffset, 1);
    config(400, 1, 1, 0x0452, Image::InputsOffset, 1);
    config(500, 1, 1, 0x0453, Image::MessageLayoutOffset, 1);
    // Outputs.
    config(410, 1, 1, 0x0454, Image::UsciteOffset + 0, 1);
    config(419, 1, 1, 0x0455, Image::UsciteOffset + 1, 1);
    config(420, 1, 1, 0x0456, Image::UsciteOffset + 2, 1);
    config(429, 1, 1, 0x0457, Image::UsciteOffset + 3, 1);
    // Events: record k has its numbers-to-call table 610 + (k + 1) / 2 for odd k and
    // 650 + k / 2 for even k (record 16 is 619); the other rows follow in steps of 10.
    for (int k = 1; k <= Image::EventRecordCount; ++k) {
        // For example k = 1 gives 611, k = 2 gives 651, k = 15 gives 618, and k = 16 is forced to
        // 619 instead of 658.
        const int base = k == 16 ? 619 : (k % 2 ? 610 + (k + 1) / 2 : 650 + k / 2);
        const uint16_t address = uint16_t(kEventsAddress + Image::EventRecordSize * (k - 1));
        const int offset = TConfigImage::EventOffset(k);
        config(uint16_t(base), 4, 1, address, offset, 4);
        if (k == 16)
            continue;
        // The other rows of record k follow its numbers table at offsets 4, 7 and 10, both in
        // memory and in the image; k = 1 gives tables 621, 631 and 641.
        config(uint16_t(base + 10), 3, 1, address + 4, offset + 4, 3);
        config(uint16_t(base + 20), 3, 1, address + 7, offset + 7, 3);
        config(uint16_t(base + 30), 2, 1, address + 10, offset + 10, 2);
    }
    // Event log and voice messages: not part of the configuration image.
    t.push_back({1, Image::LogRecordSize, Image::LogRecordCount, kLogAddress, TableKind::Log, -1, 0});
    t.push_back({2, 1, 1, kLogNextAddress, TableKind::LogNext, -1, 0});
    // Message n becomes table 500 + n, one byte at 0x0A00 + n - 1.
    for (int n = 1; n <= Image::MessageCount; ++n)
        t.push_back({uint16_t(500 + n), 1, 1, uint16_t(kVoiceAddress + n - 1), TableKind::Voice, -1, 0});
    return t;
}

uint8_t HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    // Any non-hex character maps to 0, so it dumps back as '0'.
    return 0;
}

// The first character of the value's upper-case hexadecimal form.
uint8_t HexDigitChar(uint8_t v) {
    // Values above 15 fall back to their high nibble: 0x0B gives 'B' and 0x3C gives '3'.
    // Lower-case input therefore dumps as upper case.
    const uint8_t digit = v < 16 ? v : uint8_t(v >> 4);
    return uint8_t(digit < 10 ? '0' + digit : 'A' + digit - 10);
}

bool IsImageTable(const TTableDef& t) {
    return t.Kind == TableKind::Config || t.Kind == TableKind::CustomerCode;
}

} // namespace

const std::vector<TTableDef>& TDevice::Tables() {
    // Built once on first use, so the pointers that FindTable and TableAt return stay valid for
    // the rest of the run.
    static const std::vector<TTableDef> tables = BuildTables();
    return tables;
}

const TTableDef* TDevice::FindTable(uint16_t number) {
    // Linear search; the first matching table wins.
    for (const auto& t : Tables())
        if (t.Number == number)
            return &t;
    return nullptr;
}

const TTableDef* TDevice::TableAt(uint16_t address) {
    // Address ranges are half-open, so table 320 at 0x044E covers only 0x044E.
    for (const auto& t : Tables())
        if (address >= t.Address && address < t.Address + t.Bytes())
            return &t;
    return nullptr;
}

TConfigImage TDevice::NewImage() {
    TConfigImage image;
    // The device keeps no descriptions or account; a dump names them as a new customer would,
    // on a fixed date so that dumps of equal devices are equal.
    InitConfigImage(image, QStringLiteral("Number"), QStringLiteral("Message"), QDate(2000, 1, 1));
    return image;
}

TDevice::TDevice() {
    // Bytes outside every table stay 0xFF. The default image then fills the configuration tables,
    // and the log is zeroed with next slot 0.
    memory_.fill(0xFF);
    LoadImage(NewImage());
    std::array<uint8_t, Image::LogSize> empty{};
    SetLog(empty, 0);
}

void TDevice::LoadImage(const TConfigImage& image) {
    for (const auto& t : Tables()) {
        if (!IsImageTable(t))
            continue;
        // Byte i of record r goes from image offset ImageOffset + r * ImageStride + i to address
        // Address + r * RecordSize + i. For table 112, record 1 byte 0 comes from 12 * entry +
        // EntryNumber and goes to 0x01DC + 20.
        for (int r = 0; r < t.Records; ++r)
            for (int i = 0; i < t.RecordSize; ++i) {
                uint8_t v = image.bytes[t.ImageOffset + r * t.ImageStride + i];
                if (t.Kind == TableKind::CustomerCode)
                    v = HexDigitValue(v);
                memory_[uint16_t(t.Address + r * t.RecordSize + i)] = v;
            }
    }
}

TConfigImage TDevice::DumpImage() const {
    // Starts from the new-customer image so that bytes no table covers have fixed contents.
    TConfigImage image = NewImage();
    for (const auto& t : Tables()) {
        if (!IsImageTable(t))
            continue;
        for (int r = 0; r < t.Records; ++r)
            for (int i = 0; i < t.RecordSize; ++i) {
                uint8_t v = memory_[uint16_t(t.Address + r * t.RecordSize + i)];
                if (t.Kind == TableKind::CustomerCode)
                    v = HexDigitChar(v);
                image.bytes[t.ImageOffset + r * t.ImageStride + i] = v;
            }
    }
    return image;
}

void TDevice::SetLog(const std::array<uint8_t, Image::LogSize>& records, uint8_t next) {
    // The log records fill memory from 0x0600, and the next-slot byte sits at 0x0900.
    std::copy(records.begin(), records.end(), memory_.begin() + kLogAddress);
    memory_[kLogNextAddress] = next;
}

int TDevice::MessageLength(int n) const {
    static const int lengths[4][8] = {
        {32, 32, 0, 0, 0, 0, 0, 0},
        {16, 16, 16, 16, 0, 0, 0, 0},
        {32, 8, 8, 8, 8, 0, 0, 0},
        {8, 8, 8, 8, 8, 8, 8, 8},
    };
    // The layout is table 500's single byte, and values above 3 use layout 0. With layout 2,
    // message 1 lasts 32 s, messages 2-5 last 8 s and messages 6-8 last 0.
    const uint8_t layout = memory_[FindTable(500)->Address];
    if (n < 1 || n > 8)
        return 0;
    return lengths[layout <= 3 ? layout : 0][n - 1];
}

TDeviceAnswer TDevice::Handle(uint16_t code, const QByteArray& payload) {
    const auto byte = [&](int i) { return uint8_t(payload[i]); };
    switch (code) {
    case Frame::TableInfo:
        // Table info needs exactly a 2-byte table number, read needs the address plus a count
        // byte, and write needs at least the address.
        if (payload.size() == 2)
            return Info(uint16_t(byte(0) << 8 | byte(1)));
        break;
    case Frame::ReadTable:
        if (payload.size() == 3)
            return Read(uint16_t(byte(0) << 8 | byte(1)), byte(2));
        break;
    case Frame::WriteTable:
        if (payload.size() >= 2)
            return Write(uint16_t(byte(0) << 8 | byte(1)), payload.mid(2));
        break;
    default:
        break;
    }
    // Any other code or length falls through to a NoReply answer whose note names the request.
    TDeviceAnswer a;
    a.Note = QStringLiteral("request 0x%1 with %2 payload bytes not understood, no reply")
                 .arg(code, 4, 16, QLatin1Char('0'))
                 .arg(payload.size());
    return a;
}

TDeviceAnswer TDevice::Info(uint16_t table) {
    TDeviceAnswer a;
    a.What = TDeviceAnswer::Action::Reply;
    a.Code = Frame::TableInfoReply;
    a.Table = table;
    const TTableDef* t = FindTable(table);
    const uint8_t size = t ? t->RecordSize : 0;
    const uint16_t address = t ? t->Address : 0;
    // The record count is one byte, so the 256-record log table is reported as 255 records.
    const uint8_t records = t ? uint8_t(std::min<int>(t->Records, 255)) : 0;
    a.Payload.append(char(table >> 8)).append(char(table)).append(char(records));
    a.Payload.append(char(address >> 8)).append(char(address)).append(char(size));
    // An unknown table gets zeros for count, address and size.
    if (!t)
        a.Note = QStringLiteral("table %1: unknown, described as size 0 at 0x0000").arg(table);
    else if (t->Kind == TableKind::Voice)
        a.Note = QStringLiteral("message %1: stop").arg(table - 500);
    else
        a.Note = QStringLiteral("table %1: info, %2 x %3 bytes at 0x%4")
                     .arg(table)
                     .arg(t->Records)
                     .arg(size)
                     .arg(address, 4, 16, QLatin1Char('0'));
    return a;
}

TDeviceAnswer TDevice::Read(uint16_t address, int count) {
    TDeviceAnswer a;
    a.What = TDeviceAnswer::Action::Reply;
    a.Code = Frame::ReadReply;
    a.Payload.append(char(address >> 8)).append(char(address));
    for (int i = 0; i < count; ++i)
        a.Payload.append(char(memory_[uint16_t(address + i)]));
    const TTableDef* t = TableAt(address);
    a.Table = t ? t->Number : -1;
    a.Note = QStringLiteral("read %1 bytes at 0x%2").arg(count).arg(address, 4, 16, QLatin1Char('0'));
    if (t && t->Kind == TableKind::Voice && count > 0) {
        // Reading a message's record is the play command; it answers the playing time.
        const int n = t->Number - 500;
        // A time set by SetPlaySeconds overrides the layout's length. It replaces the payload byte
        // for the message's address (after the two address bytes) while memory stays unchanged.
        const int seconds = playSeconds_ >= 0 ? playSeconds_ : MessageLength(n);
        a.Payload[2 + (t->Address - address)] = char(seconds);
        a.Note = QStringLiteral("message %1: play, %2 s").arg(n).arg(seconds);
    } else if (t) {
        a.Note += QStringLiteral(" (table %1)").arg(t->Number);
    }
    return a;
}

TDeviceAnswer TDevice::Write(uint16_t address, const QByteArray& data) {
    TDeviceAnswer a;
    const TTableDef* t = TableAt(address);
    a.Table = t ? t->Number : -1;
    // The upgrade key at the upgrade address changes nothing in memory and gets no write reply;
    // the caller switches to the boot loader.
    if (address == UpgradeAddress && data == UpgradeKey) {
        a.What = TDeviceAnswer::Action::EnterBootLoader;
        a.Note = QStringLiteral("firmware-upgrade entry command: boot loader takes over");
        return a;
    }
    a.What = TDeviceAnswer::Action::Reply;
    a.Code = Frame::WriteReply;
    // Writes wrap at 16 bits like reads and may span several tables, but Table names only the one
    // holding the first address.
    for (int i = 0; i < data.size(); ++i)
        memory_[uint16_t(address + i)] = uint8_t(data[i]);
    a.Note = QStringLiteral("write %1 bytes at 0x%2").arg(data.size()).arg(address, 4, 16, QLatin1Char('0'));
    // A 0x55 written to the first byte of a voice table is logged as the record command for that
    // message; the byte is still stored.
    if (t && t->Kind == TableKind::Voice && !data.isEmpty() && address == t->Address &&
        uint8_t(data[0]) == 0x55)
        a.Note = QStringLiteral("message %1: record").arg(t->Number - 500);
    else if (t)
        a.Note += QStringLiteral(" (table %1)").arg(t->Number);
    return a;
}
