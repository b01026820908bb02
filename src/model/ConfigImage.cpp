/*
 * Converts between the customer image's byte encodings and text, and fills in a new customer's
 * defaults. Short strings go through the ANSI codec behind a length byte. Dialling numbers and
 * access codes store one value per byte, with 0xFF as empty. Dates are day counts from 30 December
 * 1899, kept as a raw double. InitConfigImage writes the defaults that the pages show for a fresh
 * image.
 */
#include "ConfigImage.h"

#include "TextCodec.h"

#include <algorithm>

QByteArray ReadShortString(const uint8_t* p, int capacity) {
    // A length byte above capacity is clamped, so at most capacity bytes are read after it.
    const int length = std::min<int>(p[0], capacity);
    return QByteArray(reinterpret_cast<const char*>(p + 1), length);
}

void WriteShortString(uint8_t* p, int capacity, const QByteArray& text) {
    // Longer text is cut to capacity; bytes past the new length keep their old values.
    const int length = std::min<int>(int(text.size()), capacity);
    p[0] = uint8_t(length);
    std::memcpy(p + 1, text.constData(), length);
}

QString NumberBytesToText(const uint8_t* bytes) {
    QString text;
    for (int i = 0; i < Image::NumberBytes; ++i) {
        const uint8_t b = bytes[i];
        // 0xFF or any byte above 10 ends the number: bytes 1,2,10,3,0xFF give "12,3".
        if (b > 10)
            break;
        text.append(b == 10 ? QChar(',') : QChar('0' + b));
    }
    return text;
}

void NumberTextToBytes(const QString& text, uint8_t* bytes) {
    // Filling with 0xFF first marks the unused positions, so "12-3" stores 1,2,3 and
    // NumberBytesToText stops after the 3.
    std::fill(bytes, bytes + Image::NumberBytes, uint8_t(0xFF));
    int n = 0;
    for (QChar ch : text) {
        if (n == Image::NumberBytes)
            break;
        if (ch >= '0' && ch <= '9')
            bytes[n++] = uint8_t(ch.unicode() - '0');
        else if (ch == ',')
            bytes[n++] = 10;
    }
}

QString DigitBytesToText(const uint8_t* bytes, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        if (bytes[i] <= 9)
            text.append(QChar('0' + bytes[i]));
    return text;
}

void DigitTextToBytes(const QString& digits, uint8_t* bytes, int count) {
    std::fill(bytes, bytes + count, uint8_t(0xFF));
    int n = 0;
    for (QChar ch : digits)
        if (n < count && ch >= '0' && ch <= '9')
            bytes[n++] = uint8_t(ch.unicode() - '0');
}

namespace {
const QDate kEpoch(1899, 12, 30);
}

double DateToDays(const QDate& date) { return double(kEpoch.daysTo(date)); }

QDate DaysToDate(double days) {
    // Written as a negated test so that NaN, for which both comparisons fail, is refused too.
    if (!(days > -700000.0 && days < 3000000.0)) // not a date this program could have written
        return QDate();
    // The conversion truncates toward zero and drops the time of day: 45000.75 becomes day 45000,
    // and -1.5 becomes -1, which is 29 December 1899.
    return kEpoch.addDays(qint64(days));
}

QString TConfigImage::Text(int offset, int capacity) const {
    return FromAnsi(ReadShortString(at(offset), capacity));
}

void TConfigImage::SetText(int offset, int capacity, const QString& text) {
    WriteShortString(at(offset), capacity, ToAnsi(text));
}

void TConfigImage::SetEntryCustomerCode(int n, const QByteArray& code) {
    uint8_t* p = at(EntryOffset(n) + Image::EntryCustomerCode);
    std::fill(p, p + Image::CustomerCodeBytes, uint8_t(0));
    // Zeroing first means "123" is stored as '1','2','3',0,0, and characters after the fifth are
    // dropped.
    std::memcpy(p, code.constData(), std::min<qsizetype>(code.size(), Image::CustomerCodeBytes));
}

QString TConfigImage::EventContactId(int k) const {
    QString text;
    for (int i = 0; i < 3; ++i)
        text.append(QString::number(bytes[EventOffset(k) + 7 + i] & 0x0F, 16).toUpper());
    return text;
}

void TConfigImage::SetEventContactId(int k, const QString& hex3) {
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // A missing or non-hex character stores 0, so "6G" stores 6, 0, 0.
        const int v = i < hex3.size() ? QString(hex3[i]).toInt(&ok, 16) : 0;
        bytes[EventOffset(k) + 7 + i] = ok ? uint8_t(v) : 0;
    }
}

double TConfigImage::LastChange() const {
    double d;
    // memcpy reads the eight possibly unaligned bytes in the host's double representation.
    std::memcpy(&d, at(Image::LastChangeOffset), sizeof d);
    return d;
}

void TConfigImage::SetLastChange(double days) { std::memcpy(at(Image::LastChangeOffset), &days, sizeof days); }

namespace {
constexpr uint8_t NewCallAttempts = 3, NewRepetitions = 3, NewRings = 5;
} // namespace

void InitConfigImage(TConfigImage& image, const QString& entryText, const QString& messageText,
                     const QDate& today) {
    image.SetLastChange(DateToDays(today));
    for (int offset : {Image::IndirizzoOffset, Image::ComuneOffset, Image::DescrImpiantoOffset,
                       Image::TelefonoOffset, Image::NoteOffset})
        image.bytes[offset] = 0;
    for (int n = 1; n <= Image::EntryCount; ++n) {
        image.SetEntryDescription(n, entryText + ' ' + QString::number(n));
        std::fill_n(image.at(TConfigImage::EntryOffset(n) + Image::EntryNumber), Image::NumberBytes, uint8_t(0xFF));
        image.SetEntryType(n, Image::TypeNone);
        image.SetEntryCustomerCode(n, "00000");
    }
    for (int n = 1; n <= Image::MessageCount; ++n)
        image.SetMessageDescription(n, messageText + ' ' + QString::number(n));
    image.SetByte(Image::InputsOffset, 0);
    image.SetByte(Image::MessageLayoutOffset, 0);
    // The factory codes have four digits, so the last two of the six bytes stay 0xFF.
    DigitTextToBytes(Image::FactoryInstallerCode, image.at(Image::InstallerCodeOffset), Image::CodeDigits);
    DigitTextToBytes(Image::FactoryUserCode, image.at(Image::UserCodeOffset), Image::CodeDigits);
    for (int k = 1; k <= Image::EventCount; ++k) {
        image.SetEventNumbers(k, 0);
        for (int m = 1; m <= 3; ++m)
            image.SetEventMessage(k, m, 0);
        const uint8_t cid[3] = {6, 10, 10};
        // EventContactId reads these three bytes back as "6AA".
        std::memcpy(image.at(TConfigImage::EventOffset(k) + 7), cid, 3);
        image.SetEventSia(k, "UX");
    }
    image.SetOutputOnTime(1, 0);
    image.SetOutputOnTime(2, 0);
    // Values an installer expects of a new communicator, within the options page's ranges, so
    // that the page shows them as they are and a customer only looked at stays unchanged:
    // three call attempts and message repetitions, five rings, messages after dialling, and of
    // the switches only the dial-tone check on.
    image.SetByte(Image::CallAttemptsOffset, NewCallAttempts);
    image.SetByte(Image::RepetitionsOffset, NewRepetitions);
    image.SetByte(Image::RingsOffset, NewRings);
    image.SetByte(Image::MessageDelayOffset, 0);
    // Only bit OptDialToneCheck (bit 0) is set, giving options word 0x0001.
    image.SetOptionsWord(uint16_t(1u << Image::OptDialToneCheck));
}
