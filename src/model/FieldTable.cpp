/*
 * Builds a fixed table of every field in a configuration image and two ways of turning each field
 * into text. Each section is split into groups of records, and each record into fields, each with
 * an offset, size, caption text number and part. Each field also has a Describe function that
 * writes the tool's English value and meaning, and an optional Show function that writes the value
 * as the pages show it in the catalogue's language. AllFields expands the groups into one located
 * field per record and field, with a dotted key and an absolute offset, and FindField indexes
 * those by key. DescribeField fills a TImageField, and FieldShownValue looks its key up again to
 * prefer Show, falling back to value and meaning when Show is absent or gives nothing.
 */
#include "FieldTable.h"

#include "Catalogue.h"
#include "Helpers.h"
#include "ImageFields.h"
#include "MessageLayout.h"
#include "TextCodec.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Image;

namespace {

// The catalogue texts the console's values are made of.
constexpr int TextNone = 34, TextVoice = kVoiceText, TextCentre = 36, TextSeconds = kSecondsText,
              TextMessage = 77, TextDialling = kDiallingText, TextLayoutType = kLayoutTypeText,
              TextVoiceOnLine = 106, TextDelay = kDelayText, TextAlarmBlock = kInputAlarmBlockText,
              TextFollows = 883, TextBistable = 889, TextMonostable = 890;

// ---- The tool's words ----

QString hexBytes(const uint8_t* p, int count) {
    // Each byte becomes two upper-case hex digits and the bytes are joined by spaces, e.g. {0x0A,
    // 0xFF} gives "0A FF"; a count of 0 gives an empty string.
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("%1").arg(p[i], 2, 16, QChar('0')).toUpper();
    return parts.join(' ');
}

// Single-byte characters as text; bytes that are not printable are written as \xNN.
QString printable(const QByteArray& bytes) {
    // Bytes are converted one at a time, so a multi-byte sequence is never formed; byte 0 shows as
    // \x00, so stored zero padding stays visible.
    QString out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            out += "\\x" + QStringLiteral("%1").arg(b, 2, 16, QChar('0')).toUpper();
        else
            out += FromAnsi(QByteArray(1, c));
    }
    return out;
}

// Only the digits are upper-cased, so the prefix stays "0x": hexValue(0x1A, 4) gives "0x001A".
QString hexValue(uint32_t value, int digits) {
    return "0x" + QStringLiteral("%1").arg(value, digits, 16, QChar('0')).toUpper();
}

// The named flags set in value; with bits, also the bits below that no flag names, by number
// (bits a page has no box for).
QString flagNames(uint32_t value, std::span<const TFlagBit> flags, int bits = 0) {
    // Named flags come first, in table order, then unnamed bits in rising order. Example: value
    // 0x0005 with only bit 0 named and bits 16 gives "<name of bit 0>, bit 2". With bits 0, set
    // bits that no flag names are left out.
    QStringList set;
    for (const TFlagBit& f : flags)
        if (TestBit(value, f.Bit))
            set << QString::fromLatin1(f.English);
    for (int bit = 0; bit < bits; ++bit) {
        const bool named =
            std::any_of(flags.begin(), flags.end(), [bit](const TFlagBit& f) { return f.Bit == bit; });
        if (!named && TestBit(value, bit))
            set << QStringLiteral("bit %1").arg(bit);
    }
    return set.isEmpty() ? QStringLiteral("none") : set.join(", ");
}

// Types 2..9 are monitoring centres named by ProtocolName; any type above 9 falls through to the
// unknown text.
QString phonebookType(uint8_t type) {
    if (type == TypeNone)
        return QStringLiteral("none");
    if (type == TypeVoice)
        return QStringLiteral("voice messages");
    if (type >= 2 && type <= 9)
        return "monitoring centre, " + ProtocolName(type);
    return QStringLiteral("unknown type (the phonebook page shows none)");
}

QString onTime(uint8_t value) {
    if (value == 0)
        return QStringLiteral("bistable");
    if (value <= 240)
        return QStringLiteral("monostable, on for %1 s").arg(value);
    return QStringLiteral("out of range (1..240 s)");
}

// 0 is no message, 1..MessageCount picks that voice message, and anything higher is out of range.
QString messageChoice(uint8_t value) {
    if (value == 0)
        return QStringLiteral("none");
    if (value <= MessageCount)
        return QStringLiteral("voice message %1").arg(value);
    return QStringLiteral("out of range");
}

// The layout byte picks one of four splits of the message time; values above 3 get the default
// text.
QString layoutMeaning(uint8_t value) {
    switch (value) {
    case 0:
        return QStringLiteral("2 messages: 32 s, 32 s");
    case 1:
        return QStringLiteral("4 messages of 16 s");
    case 2:
        return QStringLiteral("5 messages: 32 s, then 8 s each");
    case 3:
        return QStringLiteral("8 messages of 8 s");
    default:
        return QStringLiteral("unknown layout (shown as 2 messages)");
    }
}

// The raw day count always goes into meaning, with 15 significant digits. A value that is not
// finite or gives no valid date yields "not a date". Whole days show the ISO date only; otherwise
// the fraction becomes a time of day, e.g. 45000.5 gives 0.5 × 86400 = 43200 s, shown as 12:00:00.
// The modulo keeps the seconds within one day.
QString dateValue(double days, QString& meaning) {
    meaning = QStringLiteral("days since 1899-12-30: %1").arg(days, 0, 'g', 15);
    const QDate date = std::isfinite(days) ? DaysToDate(days) : QDate();
    if (!date.isValid())
        return QStringLiteral("not a date");
    const double fraction = days - std::floor(days);
    if (fraction == 0.0)
        return date.toString(Qt::ISODate);
    const int seconds = int(std::lround(std::abs(days - std::trunc(days)) * 86400.0)) % 86400;
    return date.toString(Qt::ISODate) + ' ' + QTime(0, 0).addSecs(seconds).toString("HH:mm:ss");
}

// Bit n set means phonebook entry n + 1, so 0x00000005 gives entries "1" and "3".
QStringList eventEntries(uint32_t numbers) {
    QStringList entries;
    for (int bit = 0; bit < 32; ++bit)
        if (TestBit(numbers, bit))
            entries << QString::number(bit + 1);
    return entries;
}

// ---- How each field reads in the tool ----

void DescribeText(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                  QString&) {
    // The table sizes text fields as capacity + 1, so Size - 1 characters are read.
    value = image.Text(at.Offset, at.Size - 1);
}
void DescribeSpare(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                   QString&) {
    // Every byte of the field is shown in hex, with no interpretation.
    value = hexBytes(image.at(at.Offset), at.Size);
}
void DescribeByte(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                  QString&) {
    // The single byte is shown as an unsigned decimal.
    value = QString::number(image.bytes[at.Offset]);
}
void DescribeCommon(const TConfigImage& image, const TFieldAt& at, const TCatalogue* texts, QString& value,
                    QString& meaning) {
    // The whole block is shown in hex with a fixed meaning.
    DescribeSpare(image, at, texts, value, meaning);
    meaning = QStringLiteral("not interpreted by the console");
}

// The bytes after the end of a number are not part of it; when they differ from what a write of
// that number stores, show them so that nothing stored goes unseen.
void DescribeNumber(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                    QString& meaning) {
    const QString number = image.EntryNumber(at.Index);
    // The number decoded from the image is encoded again into a buffer of NumberBytes, the same
    // length the comparison below covers.
    uint8_t canonical[NumberBytes];
    NumberTextToBytes(number, canonical);
    value = number;
    if (std::memcmp(canonical, image.at(at.Offset), NumberBytes) != 0)
        value += " [stored bytes: " + hexBytes(image.at(at.Offset), NumberBytes) + "]";
    // Meaning stays empty for a non-empty number, so FieldShownValue shows the value alone.
    if (number.isEmpty())
        meaning = QStringLiteral("no number");
}
void DescribeEntryType(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                       QString& meaning) {
    value = QString::number(image.EntryType(at.Index));
    meaning = phonebookType(image.EntryType(at.Index));
}
void DescribeCustomerCode(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                          QString&) {
    value = printable(image.Section(at.Offset, at.Size));
}
void DescribeAccessCode(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                        QString&) {
    // A byte of 0..9 or 0xFF passes; the first byte outside those adds the raw hex of all the
    // digits once, and the break stops it being added again. Example: 01 02 0A 03 gets "[stored
    // bytes: 01 02 0A 03]".
    value = DigitBytesToText(image.at(at.Offset), CodeDigits);
    for (int i = 0; i < CodeDigits; ++i)
        if (image.bytes[at.Offset + i] > 9 && image.bytes[at.Offset + i] != 0xFF) {
            value += " [stored bytes: " + hexBytes(image.at(at.Offset), CodeDigits) + "]";
            break;
        }
}

void DescribeOutputFunction(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                            QString& meaning) {
    // The value is the English reading of the byte (contact polarity plus the follow flags that
    // are set), and the meaning is the byte itself, e.g. "0x05".
    const uint8_t function = image.OutputFunction(at.Index);
    value =
        (OutputNormallyOpen(function) ? QStringLiteral("normally open") : QStringLiteral("normally closed")) +
        "; follows: " + flagNames(function, OutputFollowFlags());
    meaning = hexValue(function, 2);
}
void DescribeOnTime(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                    QString& meaning) {
    // The value is the raw byte and the meaning is its reading by onTime.
    value = QString::number(image.OutputOnTime(at.Index));
    meaning = onTime(image.OutputOnTime(at.Index));
}

void DescribeEventNumbers(const TConfigImage& image, const TFieldAt& at, const TCatalogue* texts,
                          QString& value, QString& meaning) {
    // The event name comes from the catalogue only when one is given and k is at most EventCount.
    // Record EventRecordCount always gets the fixed name. Without a name the meaning is just
    // "phonebook entries to call", and entries are joined by spaces.
    const int k = at.Index;
    const QStringList entries = eventEntries(image.EventNumbers(k));
    QString name = k <= EventCount && texts ? texts->LangText(EventNameText(k)) : QString();
    if (k == EventRecordCount)
        name = QStringLiteral("single-number selection");
    value = entries.isEmpty() ? QStringLiteral("none") : entries.join(' ');
    meaning = (name.isEmpty() ? QString() : name + ": ") + "phonebook entries to call";
}
void DescribeEventMessage(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                          QString& meaning) {
    // The field's Part (1..3 in kEvent) picks which of the record's three message bytes is read.
    const uint8_t choice = image.EventMessage(at.Index, at.Field->Part);
    value = QString::number(choice);
    meaning = messageChoice(choice);
}
void DescribeContactId(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                       QString&) {
    // Any of the three bytes above 15 adds the raw bytes after the text EventContactId makes of
    // them.
    const uint8_t* cid = image.at(at.Offset);
    value = image.EventContactId(at.Index);
    if (cid[0] > 15 || cid[1] > 15 || cid[2] > 15)
        value += " [stored bytes: " + hexBytes(cid, 3) + "]";
}
void DescribeSia(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value, QString&) {
    // The SIA bytes go through printable, so control bytes show as \xNN.
    value = printable(image.Section(at.Offset, at.Size));
}

void DescribeOptionsWord(const TConfigImage& image, const TFieldAt&, const TCatalogue*, QString& value,
                         QString& meaning) {
    // Passing 16 bits also lists bits of the word that no option names; the meaning is the word as
    // four hex digits.
    const uint16_t word = image.OptionsWord();
    value = flagNames(word, OptionFlags(), 16);
    meaning = hexValue(word, 4);
}
// What the delay means depends on the voice-on-line option as well.
void DescribeMessageDelay(const TConfigImage& image, const TFieldAt&, const TCatalogue*, QString& value,
                          QString& meaning) {
    const uint8_t delay = image.MessageDelay();
    value = QString::number(delay);
    // A non-zero delay takes priority, e.g. 5 gives "messages start 5 s after dialling". Only a
    // delay of 0 lets the voice-on-line option choose between the other two texts.
    if (delay != 0)
        meaning = QStringLiteral("messages start %1 s after dialling").arg(delay);
    else if (OptionSet(image.OptionsWord(), OptVoiceOnLine))
        meaning = QStringLiteral("messages start on voice on the line");
    else
        meaning = QStringLiteral("messages start after dialling");
}
void DescribeInputs(const TConfigImage& image, const TFieldAt&, const TCatalogue*, QString& value,
                    QString& meaning) {
    // Each input 1..kInputCount gives its polarity, and blocked inputs are collected separately,
    // e.g. "L1 high, L2 low; alarms blocked: L2". The meaning is the byte in hex.
    const uint8_t inputs = image.InputsByte();
    QStringList polarity, blocked;
    for (int i = 1; i <= kInputCount; ++i) {
        polarity << QStringLiteral("L%1 %2").arg(i).arg(InputHigh(inputs, i) ? "high" : "low");
        if (InputBlocked(inputs, i))
            blocked << QStringLiteral("L%1").arg(i);
    }
    value = polarity.join(", ") + "; alarms blocked: " + (blocked.isEmpty() ? "none" : blocked.join(", "));
    meaning = hexValue(inputs, 2);
}
void DescribeLayout(const TConfigImage& image, const TFieldAt&, const TCatalogue*, QString& value,
                    QString& meaning) {
    // The value is the raw layout byte, read by layoutMeaning.
    value = QString::number(image.MessageLayout());
    meaning = layoutMeaning(image.MessageLayout());
}

void DescribeCentrale(const TConfigImage& image, const TFieldAt&, const TCatalogue*, QString& value,
                      QString&) {
    // Only the number is given; the meaning stays empty.
    value = QString::number(image.Centrale());
}
void DescribeLastChange(const TConfigImage& image, const TFieldAt&, const TCatalogue*, QString& value,
                        QString& meaning) {
    // dateValue sets the meaning to the raw day count as it makes the value.
    value = dateValue(image.LastChange(), meaning);
}
void DescribeLogRecord(const TConfigImage& image, const TFieldAt& at, const TCatalogue*, QString& value,
                       QString&) {
    // The first three bytes of the record are shown as space-separated decimals, e.g. "3 1 0".
    const uint8_t* rec = image.at(at.Offset);
    value = QStringLiteral("%1 %2 %3").arg(rec[0]).arg(rec[1]).arg(rec[2]);
}

// ---- How the pages show a value ----

QString t(const TCatalogue& texts, int number) {
    // Catalogue texts are trimmed so that the captions join cleanly with the separators added
    // around them.
    return texts.LangText(number).trimmed();
}
QString listOrNone(const TCatalogue& texts, const QStringList& items) {
    // An empty list shows the catalogue's own "none" text rather than the English word.
    return items.isEmpty() ? t(texts, TextNone) : items.join(", ");
}

std::optional<QString> ShowValueAsIs(const TConfigImage&, const TFieldAt&, const TCatalogue&,
                                     const TImageField& f) {
    // The page shows the described value unchanged.
    return f.Value;
}
std::optional<QString> ShowEntryType(const TConfigImage& image, const TFieldAt& at, const TCatalogue& texts,
                                     const TImageField&) {
    // A type outside the known ranges gives nullopt, so FieldShownValue falls back to the Describe
    // text with its meaning.
    const uint8_t type = image.EntryType(at.Index);
    if (type == TypeNone)
        return t(texts, TextNone);
    if (type == TypeVoice)
        return t(texts, TextVoice);
    if (type >= TypeContactId && type <= TypeSia)
        return t(texts, TextCentre) + ", " + ProtocolName(type);
    return std::nullopt;
}
std::optional<QString> ShowOutputFunction(const TConfigImage& image, const TFieldAt& at,
                                          const TCatalogue& texts, const TImageField&) {
    // Follow flags are tested with OutputFollows and captioned from the catalogue, in
    // kOutputFollows order.
    const uint8_t function = image.OutputFunction(at.Index);
    QStringList follows;
    for (const TFlagBit& f : OutputFollowFlags())
        if (OutputFollows(function, f.Bit))
            follows << t(texts, f.Caption);
    return t(texts, OutputNormallyOpen(function) ? kNormallyOpenText : kNormallyClosedText) + "; " +
           t(texts, TextFollows) + ": " + listOrNone(texts, follows);
}
std::optional<QString> ShowOnTime(const TConfigImage& image, const TFieldAt& at, const TCatalogue& texts,
                                  const TImageField&) {
    // A value above 240 gives nullopt so the tool's "out of range" text is used. The monostable
    // catalogue text takes the seconds through its %1.
    const uint8_t value = image.OutputOnTime(at.Index);
    if (value > 240)
        return std::nullopt;
    return value == 0 ? t(texts, TextBistable) : t(texts, TextMonostable).arg(value);
}
std::optional<QString> ShowEventNumbers(const TConfigImage& image, const TFieldAt& at,
                                        const TCatalogue& texts, const TImageField&) {
    // Entries are joined by commas here, while DescribeEventNumbers joins them by spaces.
    return listOrNone(texts, eventEntries(image.EventNumbers(at.Index)));
}
std::optional<QString> ShowEventMessage(const TConfigImage& image, const TFieldAt& at,
                                        const TCatalogue& texts, const TImageField&) {
    // Uses the same three cases as messageChoice; a value above MessageCount gives nullopt.
    const uint8_t value = image.EventMessage(at.Index, at.Field->Part);
    if (value == 0)
        return t(texts, TextNone);
    if (value <= MessageCount)
        return t(texts, TextMessage) + ' ' + QString::number(value);
    return std::nullopt;
}
// The options the page shows ticked; the word itself for bits it has no box for.
std::optional<QString> ShowOptionsWord(const TConfigImage& image, const TFieldAt&, const TCatalogue& texts,
                                       const TImageField& field) {
    // The bracketed part is field.Meaning, which DescribeOptionsWord sets to the hex word, so the
    // field must have been described first. Ticks are tested with OptionTicked rather than
    // TestBit.
    const uint16_t word = image.OptionsWord();
    QStringList ticked;
    for (const TFlagBit& f : OptionFlags())
        if (OptionTicked(word, OptionBit(f.Bit)))
            ticked << t(texts, f.Caption);
    return listOrNone(texts, ticked) + " (" + field.Meaning + ")";
}
std::optional<QString> ShowMessageDelay(const TConfigImage& image, const TFieldAt&, const TCatalogue& texts,
                                        const TImageField&) {
    // Uses the same three cases as DescribeMessageDelay: a non-zero delay first, then the
    // voice-on-line option, then dialling.
    const uint8_t delay = image.MessageDelay();
    return delay != 0 ? t(texts, TextDelay) + ' ' + QString::number(delay) + ' ' + t(texts, TextSeconds)
           : OptionSet(image.OptionsWord(), OptVoiceOnLine) ? t(texts, TextVoiceOnLine)
                                                            : t(texts, TextDialling);
}
std::optional<QString> ShowInputs(const TConfigImage& image, const TFieldAt&, const TCatalogue& texts,
                                  const TImageField&) {
    // Builds the same text as DescribeInputs, but with the catalogue's words for high, low, alarm
    // block and none.
    const uint8_t inputs = image.InputsByte();
    QStringList polarity, blocked;
    for (int i = 1; i <= kInputCount; ++i) {
        polarity << "L" + QString::number(i) + ' ' +
                        t(texts, InputHigh(inputs, i) ? kInputHighText : kInputLowText);
        if (InputBlocked(inputs, i))
            blocked << "L" + QString::number(i);
    }
    return polarity.join(", ") + "; " + t(texts, TextAlarmBlock) + ": " + listOrNone(texts, blocked);
}
std::optional<QString> ShowLayout(const TConfigImage& image, const TFieldAt&, const TCatalogue& texts,
                                  const TImageField&) {
    // A valid layout is numbered from 1 for the page: layout 0 shows as "<layout type text> 1".
    if (!IsMessageLayout(image.MessageLayout()))
        return std::nullopt;
    return t(texts, TextLayoutType) + ' ' + QString::number(image.MessageLayout() + 1);
}
// The date of the last change as the account form shows it, in the chosen language.
std::optional<QString> ShowLastChange(const TConfigImage& image, const TFieldAt&, const TCatalogue&,
                                      const TImageField& field) {
    // When no valid date comes from the day count, the Describe value is shown instead, e.g. "not
    // a date".
    const QDate date = DaysToDate(image.LastChange());
    return date.isValid() ? QLocale().toString(date, QLocale::LongFormat) : field.Value;
}

// ---- The table ----

constexpr TField kEntry[] = {
    {"description", EntryDescription, DescriptionCapacity + 1, 32, 0, DescribeText, nullptr},
    {"number", EntryNumber, NumberBytes, 29, 0, DescribeNumber, ShowValueAsIs},
    {"type", EntryType, 1, 37, 0, DescribeEntryType, ShowEntryType},
    {"customer_code", EntryCustomerCode, CustomerCodeBytes, 39, 0, DescribeCustomerCode, nullptr},
};
// Offsets are relative to CodiciOffset because FieldOf adds the group offset; the group has one
// record with stride 0.
constexpr TField kCodes[] = {
    {"installer", InstallerCodeOffset - CodiciOffset, CodeDigits, 162, 0, DescribeAccessCode, nullptr},
    {"user", UserCodeOffset - CodiciOffset, CodeDigits, 163, 0, DescribeAccessCode, nullptr},
};
// Each output takes two bytes, the function and then the on time, matching the group's stride of
// 2.
constexpr TField kOutput[] = {
    {"function", 0, 1, 45, 0, DescribeOutputFunction, ShowOutputFunction},
    {"on_time", 1, 1, 57, 0, DescribeOnTime, ShowOnTime},
};
// An event record holds a 4-byte entry mask at 0, message choices 1..3 at 4..6 (Part tells them
// apart), a 3-byte contact ID at 7 and 2 SIA bytes at 10.
constexpr TField kEvent[] = {
    {"numbers", 0, 4, 74, 0, DescribeEventNumbers, ShowEventNumbers},
    {"message1", 4, 1, TextMessage, 1, DescribeEventMessage, ShowEventMessage},
    {"message2", 5, 1, TextMessage, 2, DescribeEventMessage, ShowEventMessage},
    {"message3", 6, 1, TextMessage, 3, DescribeEventMessage, ShowEventMessage},
    {"contact_id", 7, 3, 75, 0, DescribeContactId, nullptr},
    {"sia", 10, 2, 76, 0, DescribeSia, nullptr},
};
// The last record is the single-number selection: the entries only, then spare bytes.
constexpr TField kSingleNumber[] = {
    {"numbers", 0, 4, 74, 0, DescribeEventNumbers, ShowEventNumbers},
    {"spare", 4, EventRecordSize - 4, 0, 0, DescribeSpare, nullptr},
};
// Offsets are relative to OpzioniOffset, the group offset FieldOf adds.
constexpr TField kOptions[] = {
    {"word", OptionsWordOffset - OpzioniOffset, 2, 108, 0, DescribeOptionsWord, ShowOptionsWord},
    {"call_attempts", CallAttemptsOffset - OpzioniOffset, 1, 165, 0, DescribeByte, nullptr},
    {"message_delay", MessageDelayOffset - OpzioniOffset, 1, 105, 0, DescribeMessageDelay, ShowMessageDelay,
     OptionsWordOffset, 1},
    {"repetitions", RepetitionsOffset - OpzioniOffset, 1, 101, 0, DescribeByte, nullptr},
    {"inputs", InputsOffset - OpzioniOffset, 1, 164, 0, DescribeInputs, ShowInputs},
    {"message_layout", MessageLayoutOffset - OpzioniOffset, 1, 102, 0, DescribeLayout, ShowLayout},
    {"rings", RingsOffset - OpzioniOffset, 1, 109, 0, DescribeByte, nullptr},
};
// Each message description is capacity + 1 bytes long, the same as the group's stride, so the
// records are packed one after another.
constexpr TField kMessage[] = {
    {"description", 0, MessageDescriptionCapacity + 1, 32, 0, DescribeText, nullptr},
};
// With no field key, the key is the section key alone; the whole block is shown as hex.
constexpr TField kCommon[] = {
    {nullptr, 0, ComuniSize, 0, 0, DescribeCommon, nullptr},
};
// The account form's texts as they stand.
constexpr TField kAccount[] = {
    {"Codice", CodiceOffset - AccountsOffset, CodiceCapacity + 1, 154, 0, DescribeText, ShowValueAsIs},
    {"spare1", CodiceOffset + CodiceCapacity + 1 - AccountsOffset, 1, 0, 0, DescribeSpare, ShowValueAsIs},
    {"Centrale", CentraleOffset - AccountsOffset, 4, 0, 0, DescribeCentrale, ShowValueAsIs},
    {"Nome", NomeOffset - AccountsOffset, NomeCapacity + 1, 147, 0, DescribeText, ShowValueAsIs},
    {"Indirizzo", IndirizzoOffset - AccountsOffset, IndirizzoCapacity + 1, 148, 0, DescribeText,
     ShowValueAsIs},
    {"Comune", ComuneOffset - AccountsOffset, ComuneCapacity + 1, 149, 0, DescribeText, ShowValueAsIs},
    {"Telefono", TelefonoOffset - AccountsOffset, TelefonoCapacity + 1, 150, 0, DescribeText, ShowValueAsIs},
    {"DescrImpianto", DescrImpiantoOffset - AccountsOffset, DescrImpiantoCapacity + 1, 151, 0, DescribeText,
     ShowValueAsIs},
    {"spare2", DescrImpiantoOffset + DescrImpiantoCapacity + 1 - AccountsOffset, 4, 0, 0, DescribeSpare,
     ShowValueAsIs},
    {"LastChange", LastChangeOffset - AccountsOffset, 8, 153, 0, DescribeLastChange, ShowLastChange},
    {"Note", NoteOffset - AccountsOffset, NoteCapacity + 1, 152, 0, DescribeText, ShowValueAsIs},
};
// A log record has no field key, so its key ends in the record number.
constexpr TField kLogRecord[] = {
    {nullptr, 0, LogRecordSize, 0, 0, DescribeLogRecord, nullptr},
};

// In layout order; a group's records one after the other, each with all its fields.
constexpr TFieldGroup kGroups[] = {
    {TSection::Phonebook, "%1", "%1", 24, TNaming::Indexed, 1, EntryCount, AgendaOffset, EntrySize, kEntry},
    {TSection::Codes, nullptr, nullptr, 27, TNaming::Plain, 1, 1, CodiciOffset, 0, kCodes},
    {TSection::Outputs, "O%1", "O%1", 25, TNaming::Indexed, 1, 2, UsciteOffset, 2, kOutput},
    {TSection::Events, "%1", nullptr, 26, TNaming::Event, 1, EventCount, EventiOffset, EventRecordSize,
     kEvent},
    {TSection::Events, "%1", nullptr, 26, TNaming::Event, EventRecordCount, EventRecordCount,
     EventiOffset + EventRecordSize*(EventRecordCount - 1), EventRecordSize, kSingleNumber},
    {TSection::Options, nullptr, nullptr, 27, TNaming::Plain, 1, 1, OpzioniOffset, 0, kOptions},
    {TSection::Options, "message.%1", "%1", TextVoice, TNaming::Indexed, 1, MessageCount,
     MessageDescriptionsOffset, MessageDescriptionCapacity + 1, kMessage},
    {TSection::Common, nullptr, nullptr, 0, TNaming::Plain, 1, 1, ComuniOffset, 0, kCommon},
    {TSection::Account, nullptr, nullptr, 145, TNaming::Form, 1, 1, AccountsOffset, 0, kAccount},
    {TSection::Log, "%1", nullptr, 0, TNaming::Plain, 0, LogRecordCount - 1, LogOffset, LogRecordSize,
     kLogRecord},
};

// OptionFlag indexes this array by the OptionBit value, so the rows must stay in that
// enumeration's order.
constexpr TFlagBit kOptionFlags[] = {
    {OptDialToneCheck, "dial-tone check", 99},
    {OptPulseDialling, "pulse dialling", 100},
    {OptToneOnPstnFailure, "tone on PSTN failure", 112},
    {OptVoiceOnLine, "voice on line", TextVoiceOnLine},
    {OptCallConfirmation, "call outcome confirmation", 113},
    {OptAnsweringMachineSkip, "answering-machine skip", 111},
    {OptCallAllVoice, "call all voice-message numbers", 115},
    {OptCallAllCentre, "call all monitoring-centre numbers", 114},
    {OptHandsFree, "hands-free speaker", 110},
};
// The captions are the catalogue numbers ShowOutputFunction uses for each follow flag.
constexpr TFlagBit kOutputFollows[] = {
    {OutPstnFault, "PSTN line fault", 49},      {OutMainsFailure, "mains failure", 50},
    {OutLowBattery, "low battery", 51},         {OutCallInProgress, "call in progress", 52},
    {OutListening, "ambient listening", 53},    {OutFailedCommunication, "failed communication", 54},
    {OutRemoteOnly, "remote control only", 55},
};

// The key is the section key, then the record pattern with the index filled in, then the field
// key. The offset is group offset + stride × (index − First) + field offset; e.g. output 2's on
// time is at UsciteOffset + 2 × 1 + 1.
TFieldAt FieldOf(const TFieldGroup& group, const TField& field, int index) {
    const TSectionInfo& section = SectionInfo(group.Section);
    QString key = QString::fromLatin1(section.Key);
    if (group.Record)
        key += '.' + QString::fromLatin1(group.Record).arg(index);
    if (field.Key)
        key += '.' + QString::fromLatin1(field.Key);
    return {&group,     &field, index, group.Offset + group.Stride * (index - group.First) + field.Offset,
            field.Size, key};
}

} // namespace

// The group table in layout order.
std::span<const TFieldGroup> FieldGroups() {
    return kGroups;
}

// The option flags in the order of kOptionFlags.
std::span<const TFlagBit> OptionFlags() {
    return kOptionFlags;
}

// Indexes kOptionFlags by the enumeration value of bit.
const TFlagBit& OptionFlag(Image::OptionBit bit) {
    return kOptionFlags[int(bit)];
}

// The output follow flags in the order of kOutputFollows.
std::span<const TFlagBit> OutputFollowFlags() {
    return kOutputFollows;
}

// Built once, on the first call, in group order, then record order, then field order. The events
// come as records 1..EventCount followed by record EventRecordCount alone, and the log group
// numbers its records from 0, unlike the others.
const QList<TFieldAt>& AllFields() {
    static const QList<TFieldAt> all = [] {
        QList<TFieldAt> out;
        for (const TFieldGroup& group : kGroups)
            for (int index = group.First; index <= group.Last; ++index)
                for (const TField& field : group.Fields)
                    out.append(FieldOf(group, field, index));
        return out;
    }();
    return all;
}

std::optional<TFieldAt> FindField(const QString& key) {
    // The index is built once from AllFields; QHash::insert replaces, so if two fields shared a
    // key the later one would be found.
    static const QHash<QString, TFieldAt> byKey = [] {
        QHash<QString, TFieldAt> h;
        for (const TFieldAt& at : AllFields())
            h.insert(at.Key, at);
        return h;
    }();
    const auto it = byKey.constFind(key);
    return it == byKey.constEnd() ? std::nullopt : std::optional<TFieldAt>(*it);
}

// Value and Meaning start empty, so a Describe that never sets the meaning leaves it empty.
TImageField DescribeField(const TConfigImage& image, const TFieldAt& at, const TCatalogue* texts) {
    TImageField f{at.Key, QString(), QString()};
    at.Field->Describe(image, at, texts, f.Value, f.Meaning);
    return f;
}

// Without a catalogue, for an unknown key or for a caption of 0, the key itself is the name. A
// Part is added to the caption, e.g. "<caption> 2". Indexed groups put the record label after the
// title, Event groups the event's name, and Form groups drop a trailing colon from the caption.
QString FieldName(const TCatalogue* texts, const QString& key) {
    const std::optional<TFieldAt> at = texts ? FindField(key) : std::nullopt;
    if (!at || at->Field->Caption == 0)
        return key;
    const TFieldGroup& group = *at->Group;
    QString caption = t(*texts, at->Field->Caption);
    if (at->Field->Part)
        caption += ' ' + QString::number(at->Field->Part);
    const QString title = t(*texts, group.Text);
    switch (group.Naming) {
    case TNaming::Indexed:
        return title + ' ' + QString::fromLatin1(group.Label).arg(at->Index) + ", " + caption;
    case TNaming::Event:
        return title + ", " + t(*texts, EventNameText(at->Index)) + ", " + caption;
    case TNaming::Form:
        if (caption.endsWith(':'))
            caption.chop(1);
        return title + ", " + caption;
    case TNaming::Plain:
        break;
    }
    return title + ", " + caption;
}

// The field is found again by its name, so this only works for a TImageField whose Name is a table
// key, as DescribeField makes.
QString FieldShownValue(const TCatalogue& texts, const TConfigImage& image, const TImageField& field) {
    if (const std::optional<TFieldAt> at = FindField(field.Name); at && at->Field->Show)
        if (std::optional<QString> shown = at->Field->Show(image, *at, texts, field))
            return *shown;
    // A field the pages do not show: its value as the tool prints it, the meaning explaining a
    // raw value.
    return field.Meaning.isEmpty() ? field.Value : field.Value + " (" + field.Meaning + ")";
}

// The first field with a matching key in the section's groups decides; 0 when none matches, and
// fields without a key never match.
int FieldCaptionText(TSection section, const QString& fieldKey) {
    for (const TFieldGroup& group : kGroups)
        if (group.Section == section)
            for (const TField& field : group.Fields)
                if (field.Key && fieldKey == QLatin1String(field.Key))
                    return field.Caption;
    return 0;
}

// Collects every catalogue number the table and the Show functions use, each once; numbers of 0 or
// below are skipped.
QList<int> FieldTableTexts() {
    QList<int> numbers;
    auto add = [&](int n) {
        if (n > 0 && !numbers.contains(n))
            numbers << n;
    };
    for (const TSectionInfo& s : kSectionTable)
        add(s.Text);
    for (const TFieldGroup& group : kGroups) {
        add(group.Text);
        for (const TField& field : group.Fields)
            add(field.Caption);
    }
    for (int k = 1; k <= EventRecordCount; ++k)
        add(EventNameText(k));
    for (const TFlagBit& f : kOptionFlags)
        add(f.Caption);
    for (const TFlagBit& f : kOutputFollows)
        add(f.Caption);
    for (int n :
         {kNormallyOpenText, kNormallyClosedText, kOutputNameText,    kOutputPolarityText, kMonostableText,
          kInputLowText,     kInputHighText,      kInputTerminalText, kInputPolarityText,  TextNone,
          TextVoice,         TextCentre,          TextSeconds,        TextMessage,         TextDialling,
          TextLayoutType,    TextVoiceOnLine,     TextDelay,          TextAlarmBlock,      TextFollows,
          TextBistable,      TextMonostable})
        add(n);
    // The list is returned in ascending order, whatever order the numbers were added in.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
