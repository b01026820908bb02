#include "ImageFields.h"

#include "Catalogue.h"
#include "Helpers.h"
#include "TextCodec.h"

#include <QDateTime>
#include <cmath>
#include <functional>

namespace {

QString hexBytes(const uint8_t* p, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("%1").arg(p[i], 2, 16, QChar('0')).toUpper();
    return parts.join(' ');
}

// Single-byte characters as text; bytes that are not printable are written as \xNN.
QString printable(const QByteArray& bytes) {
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

QString hexValue(uint32_t value, int digits) {
    return "0x" + QStringLiteral("%1").arg(value, digits, 16, QChar('0')).toUpper();
}

QString flagNames(uint32_t value, const QList<QPair<int, QString>>& names) {
    QStringList set;
    for (const auto& [bit, name] : names)
        if (TestBit(value, bit))
            set << name;
    return set.isEmpty() ? QStringLiteral("none") : set.join(", ");
}

QString phonebookType(uint8_t type) {
    if (type == Image::TypeNone)
        return QStringLiteral("none");
    if (type == Image::TypeVoice)
        return QStringLiteral("voice messages");
    if (type >= 2 && type <= 9)
        return "monitoring centre, " + ProtocolName(type);
    return QStringLiteral("unknown type (the phonebook page shows none)");
}

QString outputFunction(uint8_t value) {
    QStringList parts;
    parts << (TestBit(value, Image::OutPolarity) ? QStringLiteral("normally open")
                                                 : QStringLiteral("normally closed"));
    const QString follows = flagNames(value, {{Image::OutPstnFault, "PSTN line fault"},
                                              {Image::OutMainsFailure, "mains failure"},
                                              {Image::OutLowBattery, "low battery"},
                                              {Image::OutCallInProgress, "call in progress"},
                                              {Image::OutListening, "ambient listening"},
                                              {Image::OutFailedCommunication, "failed communication"},
                                              {Image::OutRemoteOnly, "remote control only"}});
    parts << "follows: " + follows;
    return parts.join("; ");
}

QString onTime(uint8_t value) {
    if (value == 0)
        return QStringLiteral("bistable");
    if (value <= 240)
        return QStringLiteral("monostable, on for %1 s").arg(value);
    return QStringLiteral("out of range (1..240 s)");
}

QString messageChoice(uint8_t value) {
    if (value == 0)
        return QStringLiteral("none");
    if (value <= Image::MessageCount)
        return QStringLiteral("voice message %1").arg(value);
    return QStringLiteral("out of range");
}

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

class TFieldList {
  public:
    QList<TImageField> fields;
    void add(const QString& name, const QString& value, const QString& meaning = QString()) {
        fields.append({name, value, meaning});
    }
};

} // namespace

QString ProtocolName(uint8_t type) {
    static const char* const names[] = {"ADEMCO Contact-ID",
                                        "CESA",
                                        "ADEMCO Silent Knight 10",
                                        "ADEMCO Silent Knight 14",
                                        "Franklin",
                                        "Radionics",
                                        "Scantronic",
                                        "SIA"};
    return type >= 2 && type <= 9 ? QString::fromLatin1(names[type - 2]) : QString();
}

namespace {
// Which fields to describe, by the bytes they stand on: an image is described whole, a comparison
// describes only the fields whose bytes differ.
using TWanted = std::function<bool(int offset, int size)>;

void Describe(const TConfigImage& image, const TCatalogue* catalogue, const TWanted& wanted, TFieldList& f) {
    using namespace Image;

    for (int n = 1; n <= EntryCount; ++n) {
        const QString p = QStringLiteral("phonebook.%1.").arg(n);
        const int at = TConfigImage::EntryOffset(n);
        if (wanted(at + EntryDescription, DescriptionCapacity + 1))
            f.add(p + "description", image.EntryDescription(n));
        // The bytes after the end of a number are not part of it; when they differ from what
        // a write of that number stores, show them so that nothing stored goes unseen.
        if (wanted(at + EntryNumber, NumberBytes)) {
            const QString number = image.EntryNumber(n);
            uint8_t canonical[NumberBytes];
            NumberTextToBytes(number, canonical);
            QString numberValue = number;
            if (std::memcmp(canonical, image.at(at + EntryNumber), NumberBytes) != 0)
                numberValue += " [stored bytes: " + hexBytes(image.at(at + EntryNumber), NumberBytes) + "]";
            f.add(p + "number", numberValue, number.isEmpty() ? QStringLiteral("no number") : QString());
        }
        if (wanted(at + EntryType, 1))
            f.add(p + "type", QString::number(image.EntryType(n)), phonebookType(image.EntryType(n)));
        if (wanted(at + EntryCustomerCode, CustomerCodeBytes))
            f.add(p + "customer_code", printable(image.EntryCustomerCode(n)));
    }

    auto code = [&](const char* name, int offset) {
        if (!wanted(offset, CodeDigits))
            return;
        QString value = DigitBytesToText(image.at(offset), CodeDigits);
        for (int i = 0; i < CodeDigits; ++i)
            if (image.bytes[offset + i] > 9 && image.bytes[offset + i] != 0xFF) {
                value += " [stored bytes: " + hexBytes(image.at(offset), CodeDigits) + "]";
                break;
            }
        f.add(name, value);
    };
    code("codes.installer", InstallerCodeOffset);
    code("codes.user", UserCodeOffset);

    for (int o = 1; o <= 2; ++o) {
        const QString p = QStringLiteral("outputs.O%1.").arg(o);
        const int at = UsciteOffset + 2 * (o - 1);
        if (wanted(at, 1))
            f.add(p + "function", outputFunction(image.OutputFunction(o)), hexValue(image.OutputFunction(o), 2));
        if (wanted(at + 1, 1))
            f.add(p + "on_time", QString::number(image.OutputOnTime(o)), onTime(image.OutputOnTime(o)));
    }

    for (int k = 1; k <= EventRecordCount; ++k) {
        const QString p = QStringLiteral("events.%1.").arg(k);
        const int at = TConfigImage::EventOffset(k);
        if (wanted(at, 4)) {
            QStringList entries;
            for (int bit = 0; bit < 32; ++bit)
                if (TestBit(image.EventNumbers(k), bit))
                    entries << QString::number(bit + 1);
            QString name = k <= EventCount && catalogue ? catalogue->LangText(57 + k) : QString();
            if (k == EventRecordCount)
                name = QStringLiteral("single-number selection");
            f.add(p + "numbers", entries.isEmpty() ? QStringLiteral("none") : entries.join(' '),
                  (name.isEmpty() ? QString() : name + ": ") + "phonebook entries to call");
        }
        if (k == EventRecordCount) {
            if (wanted(at + 4, 8))
                f.add(p + "spare", hexBytes(image.at(at + 4), 8));
            break;
        }
        for (int m = 1; m <= 3; ++m)
            if (wanted(at + 3 + m, 1))
                f.add(p + "message" + QString::number(m), QString::number(image.EventMessage(k, m)),
                      messageChoice(image.EventMessage(k, m)));
        if (wanted(at + 7, 3)) {
            const uint8_t* cid = image.at(at + 7);
            QString cidValue = image.EventContactId(k);
            if (cid[0] > 15 || cid[1] > 15 || cid[2] > 15)
                cidValue += " [stored bytes: " + hexBytes(cid, 3) + "]";
            f.add(p + "contact_id", cidValue);
        }
        if (wanted(at + 10, 2))
            f.add(p + "sia", printable(image.EventSia(k)));
    }

    const uint16_t word = image.OptionsWord();
    if (wanted(OptionsWordOffset, 2)) {
        QList<QPair<int, QString>> optionNames = {{OptDialToneCheck, "dial-tone check"},
                                                  {OptPulseDialling, "pulse dialling"},
                                                  {OptToneOnPstnFailure, "tone on PSTN failure"},
                                                  {OptVoiceOnLine, "voice on line"},
                                                  {OptCallConfirmation, "call outcome confirmation"},
                                                  {OptAnsweringMachineSkip, "answering-machine skip"},
                                                  {OptCallAllVoice, "call all voice-message numbers"},
                                                  {OptCallAllCentre, "call all monitoring-centre numbers"},
                                                  {OptHandsFree, "hands-free speaker"}};
        for (int bit = 9; bit < 16; ++bit)
            optionNames.append({bit, QStringLiteral("bit %1").arg(bit)});
        f.add("options.word", flagNames(word, optionNames), hexValue(word, 4));
    }
    if (wanted(CallAttemptsOffset, 1))
        f.add("options.call_attempts", QString::number(image.CallAttempts()));
    // What the delay means depends on the voice-on-line option as well.
    if (wanted(MessageDelayOffset, 1) || wanted(OptionsWordOffset, 1)) {
        const uint8_t delay = image.MessageDelay();
        QString start;
        if (delay != 0)
            start = QStringLiteral("messages start %1 s after dialling").arg(delay);
        else if (TestBit(word, OptVoiceOnLine))
            start = QStringLiteral("messages start on voice on the line");
        else
            start = QStringLiteral("messages start after dialling");
        f.add("options.message_delay", QString::number(delay), start);
    }
    if (wanted(RepetitionsOffset, 1))
        f.add("options.repetitions", QString::number(image.MessageRepetitions()));
    if (wanted(InputsOffset, 1)) {
        const uint8_t inputs = image.InputsByte();
        QStringList polarity, blocked;
        for (int i = 0; i < 4; ++i) {
            polarity << QStringLiteral("L%1 %2").arg(i + 1).arg(TestBit(inputs, i) ? "high" : "low");
            if (TestBit(inputs, 4 + i))
                blocked << QStringLiteral("L%1").arg(i + 1);
        }
        f.add("options.inputs",
              polarity.join(", ") + "; alarms blocked: " + (blocked.isEmpty() ? "none" : blocked.join(", ")),
              hexValue(inputs, 2));
    }
    if (wanted(MessageLayoutOffset, 1))
        f.add("options.message_layout", QString::number(image.MessageLayout()),
              layoutMeaning(image.MessageLayout()));
    if (wanted(RingsOffset, 1))
        f.add("options.rings", QString::number(image.Rings()));
    for (int n = 1; n <= MessageCount; ++n)
        if (wanted(TConfigImage::MessageDescriptionOffset(n), MessageDescriptionCapacity + 1))
            f.add(QStringLiteral("options.message.%1.description").arg(n), image.MessageDescription(n));

    if (wanted(ComuniOffset, ComuniSize))
        f.add("common", hexBytes(image.at(ComuniOffset), ComuniSize), "not interpreted by the console");

    if (wanted(CodiceOffset, CodiceCapacity + 1))
        f.add("account.Codice", image.Codice());
    if (wanted(CodiceOffset + 11, 1))
        f.add("account.spare1", hexBytes(image.at(CodiceOffset + 11), 1));
    if (wanted(CentraleOffset, 4))
        f.add("account.Centrale", QString::number(image.Centrale()));
    if (wanted(NomeOffset, NomeCapacity + 1))
        f.add("account.Nome", image.Nome());
    if (wanted(IndirizzoOffset, IndirizzoCapacity + 1))
        f.add("account.Indirizzo", image.Indirizzo());
    if (wanted(ComuneOffset, ComuneCapacity + 1))
        f.add("account.Comune", image.Comune());
    if (wanted(TelefonoOffset, TelefonoCapacity + 1))
        f.add("account.Telefono", image.Telefono());
    if (wanted(DescrImpiantoOffset, DescrImpiantoCapacity + 1))
        f.add("account.DescrImpianto", image.DescrImpianto());
    if (wanted(DescrImpiantoOffset + 101, 4))
        f.add("account.spare2", hexBytes(image.at(DescrImpiantoOffset + 101), 4));
    if (wanted(LastChangeOffset, 8)) {
        QString dateMeaning;
        const QString date = dateValue(image.LastChange(), dateMeaning);
        f.add("account.LastChange", date, dateMeaning);
    }
    if (wanted(NoteOffset, NoteCapacity + 1))
        f.add("account.Note", image.Note());

    for (int r = 0; r < LogRecordCount; ++r) {
        const uint8_t* rec = image.at(TConfigImage::LogRecordOffset(r));
        if (wanted(TConfigImage::LogRecordOffset(r), LogRecordSize))
            f.add(QStringLiteral("log.%1").arg(r), QStringLiteral("%1 %2 %3").arg(rec[0]).arg(rec[1]).arg(rec[2]));
    }
}
} // namespace

QList<TImageField> DescribeImage(const TConfigImage& image, const TCatalogue* catalogue) {
    TFieldList f;
    Describe(image, catalogue, [](int, int) { return true; }, f);
    return f.fields;
}

QList<QPair<TImageField, TImageField>> DiffImages(const TConfigImage& a, const TConfigImage& b,
                                                  const TCatalogue* catalogue) {
    // Only the fields whose bytes differ are described; of those, the ones whose values read
    // alike (bytes past a text's end, say) are not differences.
    const TWanted differing = [&](int offset, int size) {
        return std::memcmp(a.at(offset), b.at(offset), size_t(size)) != 0;
    };
    TFieldList fa, fb;
    Describe(a, catalogue, differing, fa);
    Describe(b, catalogue, differing, fb);
    QList<QPair<TImageField, TImageField>> out;
    for (qsizetype i = 0; i < fa.fields.size() && i < fb.fields.size(); ++i)
        if (fa.fields[i].Value != fb.fields[i].Value || fa.fields[i].Meaning != fb.fields[i].Meaning)
            out.append({fa.fields[i], fb.fields[i]});
    return out;
}
