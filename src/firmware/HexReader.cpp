/*
 * Reads the firmware file, picks out one board's section, undoes its scrambling and loads its
 * Intel HEX records into a 32 KB image; PackFirmwareSection does the reverse and writes a section
 * back. Content is split into lines, and a section runs from its marker line to the next line
 * holding "{-- ". Only the section's own lines are scrambled or unscrambled, so the key position
 * starts again at each section's first character. Every record check, whether loading, checking or
 * packing, goes through ParseRecord. Loading a firmware or display file fills the image with 0xFF
 * first and finishes it with FinishFirmwareImage last.
 */
#include "HexReader.h"

#include "FirmwareLog.h"
#include "PathCase.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>

// Warnings and above show by default; the qCInfo messages below appear only when the category is
// enabled.
Q_LOGGING_CATEGORY(lcFirmware, "talvo.firmware", QtWarningMsg)

namespace {
constexpr int KeyLength = 96;

const QByteArray kSectionStart = "{-- ";

// Runs one key position over every character of every line in order, so the result depends on the
// line lengths and on the list starting at key position 0. op gets the character and the key
// digit's value 0..9, and its result is cut to a byte. Scrambling and unscrambling undo each other
// only over the same list of lines. Example with a digit of 3: ':' (0x3A) scrambles to 0x3D.
template <typename Op> void ApplyKey(QList<QByteArray>& lines, Op op) {
    int position = 0; // 0-based: key digit position + 1 in the file's terms
    for (QByteArray& line : lines) {
        for (char& c : line) {
            const int digit = FirmwareKey[position] - '0';
            c = char(uint8_t(op(uint8_t(c), digit)));
            position = (position + 1) % KeyLength;
        }
    }
}

// Accepts hex digits in either case; -1 marks any other character, which ParseRecord reports as a
// fault.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One Intel HEX record, checked.
struct Record {
    // The count announced by the record's first byte, already checked against the line's length.
    int count = 0;
    // The 16-bit big-endian address field; LoadHexRecords adds the extended linear address to it.
    int offset = 0;
    int type = 0;
    // Exactly count bytes, without the checksum.
    QByteArray data;
};

QString RecordFault(int lineNumber, const QString& what) {
    return QStringLiteral("Damaged firmware file: line %1 is not a valid Intel HEX record (%2).")
        .arg(lineNumber)
        .arg(what);
}

// Checks in this order: the leading ':', the hex digits, an even digit count, the minimum length,
// the announced length, the checksum. record is filled only when all of them pass. The line must
// already be trimmed on the right, because a trailing blank is not a hex digit.
bool ParseRecord(const QByteArray& line, int lineNumber, Record& record, QString& error) {
    if (line.isEmpty() || line[0] != ':') {
        error = RecordFault(lineNumber, line.isEmpty() ? QStringLiteral("empty line")
                                                       : QStringLiteral("no ':' at its start"));
        return false;
    }
    QByteArray bytes;
    const int digits = int(line.size()) - 1;
    for (int i = 1; i < line.size(); i += 2) {
        const int hi = HexValue(line[i]);
        // An odd last digit is read with a low nibble of 0 so the loop can finish; the odd count
        // is refused just after it.
        const int lo = i + 1 < line.size() ? HexValue(line[i + 1]) : 0;
        if (hi < 0 || lo < 0) {
            const int bad = hi < 0 ? i : i + 1;
            error = RecordFault(lineNumber, QStringLiteral("character %1 is not a hex digit").arg(bad + 1));
            return false;
        }
        bytes.append(char(hi << 4 | lo));
    }
    if (digits % 2 != 0) {
        error = RecordFault(lineNumber, QStringLiteral("an odd number of hex digits"));
        return false;
    }
    // Five bytes is the least a record holds: count, two offset bytes, type and checksum.
    if (bytes.size() < 5) {
        error = RecordFault(lineNumber, QStringLiteral("too short"));
        return false;
    }
    const auto b = [&](int i) { return int(uint8_t(bytes[i])); };
    record.count = b(0);
    // Example: ":0100000041BE" decodes to 01 00 00 00 41 BE, six bytes, which matches a count of 1
    // plus 5.
    if (bytes.size() != record.count + 5) {
        error = RecordFault(
            lineNumber,
            QStringLiteral("%1 data bytes announced, %2 present").arg(record.count).arg(bytes.size() - 5));
        return false;
    }
    // Every byte, the checksum included, is summed modulo 256, and a valid record sums to zero;
    // for the example above, 0x01 + 0x41 + 0xBE = 0x100.
    uint8_t sum = 0;
    for (char c : bytes)
        sum = uint8_t(sum + uint8_t(c));
    if (sum != 0) {
        error = RecordFault(lineNumber, QStringLiteral("wrong checksum"));
        return false;
    }
    record.offset = b(1) << 8 | b(2);
    record.type = b(3);
    record.data = bytes.mid(4, record.count);
    return true;
}

// Only trailing spaces, tabs, CR and LF are dropped; leading blanks stay and make ParseRecord
// fail.
QByteArray TrimRight(QByteArray line) {
    while (!line.isEmpty() &&
           (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
        line.chop(1);
    return line;
}
} // namespace

// A false return from OpenRegularFileNamed is passed on unchanged. On any failure below, content
// is left empty.
bool ReadFirmwareInput(const QString& path, QByteArray& content, QString& error, const QString& what) {
    QFile file;
    if (!OpenRegularFileNamed(file, path, error, what))
        return false;
    // Never more than the limit and one byte: a device or a pipe announces no size and may
    // never end.
    content = file.read(Firmware::MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read the %1 %2: %3")
                    .arg(what, QDir::toNativeSeparators(path), file.errorString());
        content.clear();
        return false;
    }
    // Reading one byte past the limit tells a file of exactly MaxFileSize bytes, which is
    // accepted, from a larger one, which is refused.
    if (content.size() > Firmware::MaxFileSize) {
        error = QStringLiteral("The %1 %2 is too large (more than %3 bytes).")
                    .arg(what, QDir::toNativeSeparators(path))
                    .arg(Firmware::MaxFileSize);
        content.clear();
        return false;
    }
    return true;
}

QByteArray FirmwareMarker(int section) {
    static const char* const boards[] = {"Mainboard", "Loop", "User", "Talvo", "GSM", "Repeater"};
    if (section < Firmware::FirstSection || section > Firmware::LastSection)
        return {};
    // Section numbers count from 1: section 4 takes boards[3].
    return QByteArray("{-- Kestro ") + boards[section - 1];
}

// Each CR, LF or CR LF pair ends one line, so two breaks in a row give an empty entry. A final
// break adds no empty last line, and text after the last break becomes the last line. Example:
// "a\r\nb\n\nc" gives "a", "b", "", "c".
QList<QByteArray> SplitFirmwareLines(const QByteArray& content) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = content[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(content.mid(start, i - start));
        if (c == '\r' && i + 1 < n && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(content.mid(start));
    return lines;
}

// Adds each key digit to its character modulo 256; UnscrambleLines subtracts it.
void ScrambleLines(QList<QByteArray>& lines) {
    ApplyKey(lines, [](int c, int digit) { return (c + digit) & 0xFF; });
}

void UnscrambleLines(QList<QByteArray>& lines) {
    ApplyKey(lines, [](int c, int digit) { return (c - digit) & 0xFF; });
}

// The first line holding the marker wins. Every later line counts until one holds "{-- ", which
// any later marker line does. A marker that is the last line, or is followed directly by another
// marker, gives true with count 0.
bool FindFirmwareSection(const QList<QByteArray>& lines, int section, int& first, int& count) {
    const QByteArray marker = FirmwareMarker(section);
    first = -1;
    count = 0;
    if (marker.isEmpty())
        return false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (first >= 0) {
            if (line.contains(kSectionStart))
                break;
            ++count;
        } else if (line.contains(marker)) {
            // first points past the marker line, so the marker itself is never part of the
            // section.
            first = i + 1;
        }
    }
    return first >= 0;
}

// The list is cut to the section before unscrambling, so the key starts at position 0 on the
// section's first character, as PackFirmwareSection scrambled it. A missing marker empties the
// list.
bool ReadFirmwareSection(QList<QByteArray>& lines, int section) {
    int first = 0, count = 0;
    if (!FindFirmwareSection(lines, section, first, count)) {
        lines.clear();
        return false;
    }
    lines = lines.mid(first, count);
    UnscrambleLines(lines);
    // The test is on the untrimmed line and wants upper-case digits; an empty section fails here.
    return !lines.isEmpty() && lines.first().startsWith(":02000004");
}

// The parsed record is thrown away; only the verdict and the message count.
bool CheckHexRecord(const QByteArray& line, int lineNumber, QString& error) {
    Record r;
    return ParseRecord(TrimRight(line), lineNumber, r, error);
}

// Builds count, offset high, offset low, type and data, then appends the byte that makes them all
// sum to zero. Example: type 4, offset 0, data 00 00 gives 02 00 00 04 00 00, summing to 6, so the
// checksum is 0xFA and the line ":020000040000FA".
QByteArray HexRecordLine(int type, int offset, const QByteArray& data) {
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset));
    bytes.append(char(type));
    bytes.append(data);
    uint8_t sum = 0;
    for (char c : bytes)
        sum = uint8_t(sum + uint8_t(c));
    // For a sum of 0, 0x100 cut to a byte gives a checksum of 0.
    bytes.append(char(uint8_t(0x100 - sum)));
    return ":" + bytes.toHex().toUpper();
}

// Every check runs before fileLines is changed. Line numbers in messages count plainLines from 1,
// so they match the user's lines even after leading blanks are skipped.
bool PackFirmwareSection(QList<QByteArray>& fileLines, int section, const QList<QByteArray>& plainLines,
                         QString& error) {
    const QByteArray marker = FirmwareMarker(section);
    if (marker.isEmpty()) {
        error = QStringLiteral("There is no board section %1 (1 to 6).").arg(section);
        return false;
    }
    // Blank lines around the records are dropped; one among them is an error.
    int begin = 0, end = int(plainLines.size());
    while (begin < end && TrimRight(plainLines[begin]).isEmpty())
        ++begin;
    while (end > begin && TrimRight(plainLines[end - 1]).isEmpty())
        --end;
    QList<QByteArray> records;
    for (int i = begin; i < end; ++i) {
        const QByteArray line = TrimRight(plainLines[i]);
        if (!CheckHexRecord(line, i + 1, error))
            return false;
        records << line;
    }
    // The prefix test is exact and upper-case, the same test ReadFirmwareSection applies when the
    // file is read back.
    if (records.isEmpty() || !records.first().startsWith(":02000004")) {
        error =
            QStringLiteral("The records do not begin with an extended linear address record (:02000004...).");
        return false;
    }
    // The records are loaded into a throwaway image only to prove that each one parses and lies
    // inside the image; begin + 1 keeps the line numbers of plainLines.
    FirmwareImage scratch;
    if (!LoadHexRecords(records, scratch, error, begin + 1))
        return false;

    // Scrambling the records on their own starts the key at their first character, which is what
    // ReadFirmwareSection expects.
    ScrambleLines(records);
    int first = 0, count = 0;
    // The old section's lines are removed and the new records inserted in their place, keeping the
    // marker line and every line after the section.
    if (FindFirmwareSection(fileLines, section, first, count)) {
        fileLines.remove(first, count);
        for (int i = 0; i < records.size(); ++i)
            fileLines.insert(first + i, records[i]);
    } else {
        // The new marker line holds "{-- ", so it ends the section before it, and its records run
        // to the end of the file.
        fileLines << marker + " --}" << records;
    }
    return true;
}

// Records are parsed and stored in order. The first bad record returns false, and the records
// before it stay written into image.
bool LoadHexRecords(const QList<QByteArray>& records, FirmwareImage& image, QString& error, int firstLine) {
    int upper = 0; // the extended linear address E
    for (int i = 0; i < records.size(); ++i) {
        const int lineNumber = firstLine + i;
        const QByteArray line = TrimRight(records[i]);
        Record r;
        if (!ParseRecord(line, lineNumber, r, error))
            return false;
        // Records are told apart by their first characters, as the device's own tools write them.
        if (line.startsWith(":02000004")) {
            // The line starts with ":02", so ParseRecord has already made sure data holds the two
            // bytes read here.
            upper = uint8_t(r.data[0]) << 8 | uint8_t(r.data[1]);
            continue;
        }
        // Start segment and start linear address records carry nothing for the image.
        if (line.startsWith(":02000002") || line.startsWith(":04000005"))
            continue;
        // The end-of-file record ends loading in either letter case, and later lines are ignored.
        if (line.toUpper().startsWith(":00000001FF"))
            break;
        // Once the extended address reaches 255, this record and all after it are ignored, even a
        // later 04 record back to 0.
        if (upper >= 255)
            break; // code for addresses far above the image (configuration words) is not ours
        if (r.count == 0)
            continue;
        // Example: extended address 0, offset 0x7FF0 and 16 bytes give 0x7FF0-0x7FFF, which fits;
        // 17 bytes would end at 0x8000 and are refused. An extended address from 1 to 254 puts
        // start at 0x10000 or higher and is refused.
        const long start = long(upper) * 65536 + r.offset;
        const long end = start + r.count - 1;
        if (end >= Firmware::ImageSize) {
            error = QStringLiteral(
                        "Firmware file: the record on line %1 writes to 0x%2-0x%3, outside the firmware "
                        "image (0x0000-0x7FFF).")
                        .arg(lineNumber)
                        .arg(QString::number(start, 16).toUpper().rightJustified(4, '0'),
                             QString::number(end, 16).toUpper().rightJustified(4, '0'));
            return false;
        }
        std::copy(r.data.cbegin(), r.data.cend(), image.begin() + start);
    }
    return true;
}

// The image is filled before anything can fail. FindFirmwareSection runs here as well because
// ReadFirmwareSection replaces lines and loses the section's first index. That index numbers lines
// in messages and tells a missing marker from a section that is not HEX.
FirmwareLoad LoadFirmwareFile(const QString& path, int section, FirmwareImage& image, QString& error) {
    image.fill(0xFF);
    QByteArray content;
    if (!ReadFirmwareInput(path, content, error, QStringLiteral("firmware file")))
        return FirmwareLoad::Failed;
    QList<QByteArray> lines = SplitFirmwareLines(content);
    int first = 0, count = 0;
    const bool found = FindFirmwareSection(lines, section, first, count);
    if (!ReadFirmwareSection(lines, section)) {
        qCInfo(lcFirmware) << "section" << section << (found ? "is not an Intel HEX section" : "not found")
                           << "in" << path;
        return FirmwareLoad::NoSection;
    }
    // first + 1 turns the 0-based index of the section's first line into its line number in the
    // file.
    if (!LoadHexRecords(lines, image, error, first + 1)) {
        qCInfo(lcFirmware) << error;
        return FirmwareLoad::Failed;
    }
    // Writes W5 and the image CRC, over any record data loaded into those places.
    FinishFirmwareImage(image);
    return FirmwareLoad::Ok;
}

// Example: name "de" gives languageDir/de/de.dsp before the letter-case lookup.
QString DisplayFilePath(const QString& languageDir, const QString& name) {
    return ResolvePathCase(
        QDir(languageDir).filePath(name + QLatin1Char('/') + name + QStringLiteral(".dsp")));
}

FirmwareLoad LoadDisplayFile(const QString& path, FirmwareImage& image, QString& error) {
    image.fill(0xFF);
    QByteArray content;
    if (!ReadFirmwareInput(path, content, error, QStringLiteral("display file")))
        return FirmwareLoad::Failed;
    // The area runs from 0x7000 to 0x7FFB, 4092 bytes; a file of exactly that size fits. Bytes
    // outside it stay 0xFF until the image is finished.
    if (content.size() > Firmware::DisplayCapacity) {
        error = QStringLiteral("The display file %1 holds %2 bytes; the display data area takes at most %3.")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(content.size())
                    .arg(Firmware::DisplayCapacity);
        return FirmwareLoad::Failed;
    }
    std::copy(content.cbegin(), content.cend(), image.begin() + Firmware::DisplayOffset);
    FinishFirmwareImage(image);
    return FirmwareLoad::Ok;
}
