#pragma once
// The configuration image of one customer: a plain block of 4248 bytes, no header, no
// checksum. This header is the one place where its layout is written down; everything else
// addresses the image through these offsets and accessors.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <cstdint>
#include <cstring>

namespace Image {
constexpr int Size = 4248;

constexpr int AgendaOffset = 0, AgendaSize = 2464, EntrySize = 77, EntryCount = 32;
constexpr int EntryDescription = 0, EntryNumber = 51, EntryType = 71, EntryCustomerCode = 72;
constexpr int DescriptionCapacity = 50, NumberBytes = 20, CustomerCodeBytes = 5;

constexpr int CodiciOffset = 2464, CodiciSize = 12;
constexpr int InstallerCodeOffset = 2464, UserCodeOffset = 2470, CodeDigits = 6;

constexpr int UsciteOffset = 2476, UsciteSize = 4;

constexpr int EventiOffset = 2480, EventiSize = 192, EventRecordSize = 12, EventRecordCount = 16;
constexpr int EventCount = 15; // records 1..15 are events; 16 is the single-number selection

constexpr int OpzioniOffset = 2672, OpzioniSize = 176;
constexpr int OptionsWordOffset = 2672, CallAttemptsOffset = 2674, MessageDelayOffset = 2675,
              RepetitionsOffset = 2676, InputsOffset = 2677, MessageLayoutOffset = 2678,
              RingsOffset = 2679, MessageDescriptionsOffset = 2680;
constexpr int MessageCount = 8, MessageDescriptionCapacity = 20;

constexpr int ComuniOffset = 2848, ComuniSize = 8;

constexpr int AccountsOffset = 2856, AccountsSize = 624;
constexpr int CodiceOffset = 2856, CodiceCapacity = 10;
constexpr int CentraleOffset = 2868;
constexpr int NomeOffset = 2872, NomeCapacity = 50;
constexpr int IndirizzoOffset = 2923, IndirizzoCapacity = 100;
constexpr int ComuneOffset = 3024, ComuneCapacity = 50;
constexpr int TelefonoOffset = 3075, TelefonoCapacity = 35;
constexpr int DescrImpiantoOffset = 3111, DescrImpiantoCapacity = 100;
constexpr int LastChangeOffset = 3216;
constexpr int NoteOffset = 3224, NoteCapacity = 255;

constexpr int LogOffset = 3480, LogSize = 768, LogRecordSize = 3, LogRecordCount = 256;

// Phonebook type byte values.
constexpr uint8_t TypeNone = 0, TypeVoice = 1, TypeContactId = 2, TypeSia = 9;

// Output function byte bits.
enum OutputBit { OutPstnFault = 0, OutMainsFailure, OutLowBattery, OutCallInProgress, OutListening,
                 OutFailedCommunication, OutRemoteOnly, OutPolarity };

// Options word bits.
enum OptionBit { OptDialToneCheck = 0, OptPulseDialling, OptToneOnPstnFailure, OptVoiceOnLine,
                 OptCallConfirmation, OptAnsweringMachineSkip, OptCallAllVoice, OptCallAllCentre,
                 OptHandsFree };

// The factory-default access codes of a new customer.
inline constexpr char FactoryInstallerCode[] = "1234";
inline constexpr char FactoryUserCode[] = "0000";
} // namespace Image

// Short strings: byte 0 holds the length L (0..capacity), then L characters. Bytes after the
// L characters are not significant; writers leave them as they were.
QByteArray ReadShortString(const uint8_t* p, int capacity);
void WriteShortString(uint8_t* p, int capacity, const QByteArray& text);

// Dialling numbers: 20 bytes, 0..9 digits, 10 a pause (',' in the text), 0xFF no digit.
// A number ends at the first byte above 10.
QString NumberBytesToText(const uint8_t* bytes);
// Characters other than digits and ',' are skipped; at most 20 positions are kept.
void NumberTextToBytes(const QString& text, uint8_t* bytes);

// Digit bytes (access codes): one value 0..9 per byte, 0xFF where no digit stands.
QString DigitBytesToText(const uint8_t* bytes, int count);
void DigitTextToBytes(const QString& digits, uint8_t* bytes, int count);

// Dates: days since 30 December 1899, fraction = time of day.
double DateToDays(const QDate& date);
QDate DaysToDate(double days);

struct TConfigImage {
    std::array<uint8_t, Image::Size> bytes{};

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    uint8_t* at(int offset) { return bytes.data() + offset; }
    const uint8_t* at(int offset) const { return bytes.data() + offset; }
    QByteArray Section(int offset, int size) const {
        return QByteArray(reinterpret_cast<const char*>(at(offset)), size);
    }
    // Copies at most size bytes of data to offset; a shorter value leaves the rest as it was.
    void SetSection(int offset, int size, const QByteArray& data) {
        std::memcpy(at(offset), data.constData(), std::min<qsizetype>(size, data.size()));
    }

    uint16_t Word16(int offset) const { return uint16_t(bytes[offset] | (bytes[offset + 1] << 8)); }
    void SetWord16(int offset, uint16_t v) {
        bytes[offset] = uint8_t(v);
        bytes[offset + 1] = uint8_t(v >> 8);
    }
    uint32_t Word32(int offset) const {
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
    }
    void SetWord32(int offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = uint8_t(v >> (8 * i));
    }
    QString Text(int offset, int capacity) const;
    void SetText(int offset, int capacity, const QString& text);

    // Phonebook entry n = 1..32.
    static int EntryOffset(int n) { return Image::AgendaOffset + Image::EntrySize * (n - 1); }
    QString EntryDescription(int n) const { return Text(EntryOffset(n), Image::DescriptionCapacity); }
    void SetEntryDescription(int n, const QString& s) { SetText(EntryOffset(n), Image::DescriptionCapacity, s); }
    QString EntryNumber(int n) const { return NumberBytesToText(at(EntryOffset(n) + Image::EntryNumber)); }
    void SetEntryNumber(int n, const QString& s) { NumberTextToBytes(s, at(EntryOffset(n) + Image::EntryNumber)); }
    uint8_t EntryType(int n) const { return bytes[EntryOffset(n) + Image::EntryType]; }
    void SetEntryType(int n, uint8_t t) { bytes[EntryOffset(n) + Image::EntryType] = t; }
    // The five code bytes as stored (zero bytes after a shorter code).
    QByteArray EntryCustomerCode(int n) const { return Section(EntryOffset(n) + Image::EntryCustomerCode, 5); }
    // Stores at most 5 characters and fills the remaining positions with 0 bytes.
    void SetEntryCustomerCode(int n, const QByteArray& code);

    // Access codes as digit text.
    QString InstallerCode() const { return DigitBytesToText(at(Image::InstallerCodeOffset), Image::CodeDigits); }
    void SetInstallerCode(const QString& d) { DigitTextToBytes(d, at(Image::InstallerCodeOffset), Image::CodeDigits); }
    QString UserCode() const { return DigitBytesToText(at(Image::UserCodeOffset), Image::CodeDigits); }
    void SetUserCode(const QString& d) { DigitTextToBytes(d, at(Image::UserCodeOffset), Image::CodeDigits); }

    // Outputs o = 1..2.
    uint8_t OutputFunction(int o) const { return bytes[Image::UsciteOffset + 2 * (o - 1)]; }
    void SetOutputFunction(int o, uint8_t v) { bytes[Image::UsciteOffset + 2 * (o - 1)] = v; }
    uint8_t OutputOnTime(int o) const { return bytes[Image::UsciteOffset + 2 * (o - 1) + 1]; }
    void SetOutputOnTime(int o, uint8_t v) { bytes[Image::UsciteOffset + 2 * (o - 1) + 1] = v; }

    // Event records k = 1..16.
    static int EventOffset(int k) { return Image::EventiOffset + Image::EventRecordSize * (k - 1); }
    uint32_t EventNumbers(int k) const { return Word32(EventOffset(k)); }
    void SetEventNumbers(int k, uint32_t v) { SetWord32(EventOffset(k), v); }
    // m = 1..3
    uint8_t EventMessage(int k, int m) const { return bytes[EventOffset(k) + 3 + m]; }
    void SetEventMessage(int k, int m, uint8_t v) { bytes[EventOffset(k) + 3 + m] = v; }
    // Contact-ID code as three upper-case hexadecimal digits ("6AA").
    QString EventContactId(int k) const;
    void SetEventContactId(int k, const QString& hex3);
    QByteArray EventSia(int k) const { return Section(EventOffset(k) + 10, 2); }
    void SetEventSia(int k, const QByteArray& two) { SetSection(EventOffset(k) + 10, 2, two.leftJustified(2, ' ', true)); }

    // Options.
    uint16_t OptionsWord() const { return Word16(Image::OptionsWordOffset); }
    void SetOptionsWord(uint16_t v) { SetWord16(Image::OptionsWordOffset, v); }
    uint8_t CallAttempts() const { return bytes[Image::CallAttemptsOffset]; }
    uint8_t MessageDelay() const { return bytes[Image::MessageDelayOffset]; }
    uint8_t MessageRepetitions() const { return bytes[Image::RepetitionsOffset]; }
    uint8_t InputsByte() const { return bytes[Image::InputsOffset]; }
    uint8_t MessageLayout() const { return bytes[Image::MessageLayoutOffset]; }
    uint8_t Rings() const { return bytes[Image::RingsOffset]; }
    void SetByte(int offset, uint8_t v) { bytes[offset] = v; }
    // Voice message n = 1..8.
    static int MessageDescriptionOffset(int n) { return Image::MessageDescriptionsOffset + 21 * (n - 1); }
    QString MessageDescription(int n) const { return Text(MessageDescriptionOffset(n), Image::MessageDescriptionCapacity); }
    void SetMessageDescription(int n, const QString& s) { SetText(MessageDescriptionOffset(n), Image::MessageDescriptionCapacity, s); }

    // Account fields.
    QString Codice() const { return Text(Image::CodiceOffset, Image::CodiceCapacity); }
    void SetCodice(const QString& s) { SetText(Image::CodiceOffset, Image::CodiceCapacity, s); }
    QString Nome() const { return Text(Image::NomeOffset, Image::NomeCapacity); }
    void SetNome(const QString& s) { SetText(Image::NomeOffset, Image::NomeCapacity, s); }
    QString Indirizzo() const { return Text(Image::IndirizzoOffset, Image::IndirizzoCapacity); }
    void SetIndirizzo(const QString& s) { SetText(Image::IndirizzoOffset, Image::IndirizzoCapacity, s); }
    QString Comune() const { return Text(Image::ComuneOffset, Image::ComuneCapacity); }
    void SetComune(const QString& s) { SetText(Image::ComuneOffset, Image::ComuneCapacity, s); }
    QString Telefono() const { return Text(Image::TelefonoOffset, Image::TelefonoCapacity); }
    void SetTelefono(const QString& s) { SetText(Image::TelefonoOffset, Image::TelefonoCapacity, s); }
    QString DescrImpianto() const { return Text(Image::DescrImpiantoOffset, Image::DescrImpiantoCapacity); }
    void SetDescrImpianto(const QString& s) { SetText(Image::DescrImpiantoOffset, Image::DescrImpiantoCapacity, s); }
    QString Note() const { return Text(Image::NoteOffset, Image::NoteCapacity); }
    void SetNote(const QString& s) { SetText(Image::NoteOffset, Image::NoteCapacity, s); }
    double LastChange() const;
    void SetLastChange(double days);
    int32_t Centrale() const { return int32_t(Word32(Image::CentraleOffset)); }
    void SetCentrale(int32_t v) { SetWord32(Image::CentraleOffset, uint32_t(v)); }

    // Event log record r = 0..255: code, parameter 1, parameter 2.
    static int LogRecordOffset(int r) { return Image::LogOffset + Image::LogRecordSize * r; }
};
static_assert(sizeof(TConfigImage) == Image::Size);

// Fills a freshly allocated image with the defaults of a new customer. entryText and
// messageText are the catalogue's default descriptions of a phonebook entry and of a voice
// message ("<text> <n>").
void InitConfigImage(TConfigImage& image, const QString& entryText, const QString& messageText,
                     const QDate& today = QDate::currentDate());
