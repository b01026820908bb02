/*
 * Tests for reading firmware files: checksum functions, picking one board's section from a file
 * and descrambling it line by line, Intel HEX records placed into a 32 KiB image, and finishing
 * the image with a vector check word and a CRC. The local helpers compute the expected values
 * independently, so results are compared against code other than the code under test. The file
 * tests then load a whole firmware file, a display file placed at 0x7000, and files refused for
 * their kind, size or a damaged line.
 */
#include "FirmwareTestSupport.h"
#include "HexReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Reads a little-endian 32-bit word: bytes 78 56 34 12 give 0x12345678.
uint32_t WordLE(const FirmwareImage& image, int at) {
    return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
}

// The image CRC as the device checks it: the whole image run through the register bit by bit,
// with the last four bytes zero as the augmentation.
uint32_t AugmentedImageCrc(FirmwareImage image) {
    // Because the CRC bytes are zeroed first, whatever they held before cannot change the result.
    for (int i = Firmware::CrcOffset; i < Firmware::ImageSize; ++i)
        image[i] = 0;
    uint32_t reg = 0;
    // Shifts each byte into the register most significant bit first, XORing the polynomial
    // whenever a set top bit falls out; there is no start value and no final XOR.
    for (uint8_t byte : image)
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = reg & 0x80000000u;
            reg = (reg << 1) | ((byte >> bit) & 1u);
            if (top)
                reg ^= 0x04C11DB7u;
        }
    return reg;
}

// The stored CRC is big-endian, unlike the vector words: bytes 12 34 56 78 give 0x12345678.
uint32_t StoredCrc(const FirmwareImage& image) {
    const int c = Firmware::CrcOffset;
    return uint32_t(image[c]) << 24 | uint32_t(image[c + 1]) << 16 | uint32_t(image[c + 2]) << 8 |
           image[c + 3];
}

// Scrambles the plain lines and puts the marker, left unscrambled, in front of them.
QList<QByteArray> SectionWith(const QList<QByteArray>& plain,
                              const QByteArray& marker = "{-- Kestro Talvo --}") {
    QList<QByteArray> scrambled = plain;
    ScrambleLines(scrambled);
    return QList<QByteArray>{marker} + scrambled;
}
} // namespace

// Both checksums against the usual nine-character check input "123456789".
TEST(FirmwareChecksums, CheckValues) {
    const QByteArray text = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(text.constData());
    EXPECT_EQ(Crc16Xmodem(p, 9), 0x31C3);
    EXPECT_EQ(FirmwareCrc32(p, 9), 0x89A1897Fu);
}

// Section numbers 1 to 6 pick the boards in this order, and each section's record carries its
// number minus one, so the returned line shows which section was read.
TEST(FirmwareSection, MarkersPickTheirBoard) {
    const QList<QByteArray> body{ExtendedAddress(0), EndOfFileRecord};
    // A "{--" line that names no board is passed over.
    QList<QByteArray> file{"preamble {-- nothing here", "x"};
    const char* boards[] = {"Mainboard", "Loop", "User", "Talvo", "GSM", "Repeater"};
    for (int s = 0; s < 6; ++s) {
        QList<QByteArray> plain{HexRecord(4, 0, QByteArray(2, char(s)))};
        file << SectionWith(plain, QByteArray("{-- Kestro ") + boards[s] + " v1.0 --}");
    }
    // On success the list holds only the descrambled body of the chosen section, without its
    // marker.
    for (int s = 1; s <= 6; ++s) {
        QList<QByteArray> lines = file;
        ASSERT_TRUE(ReadFirmwareSection(lines, s)) << s;
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], HexRecord(4, 0, QByteArray(2, char(s - 1)))) << s;
    }
    // A number outside 1 to 6 finds nothing and leaves the list empty.
    for (int s : {0, 7, -1}) {
        QList<QByteArray> lines = file;
        EXPECT_FALSE(ReadFirmwareSection(lines, s)) << s;
        EXPECT_TRUE(lines.isEmpty());
    }
}

// The ok flag and the number of lines left after the call show where a section starts and ends and
// when it is refused.
TEST(FirmwareSection, BoundariesAndRefusals) {
    const QList<QByteArray> good{ExtendedAddress(0), HexRecord(0, 0, "AB"), EndOfFileRecord};
    struct Case {
        const char* name;
        QList<QByteArray> file;
        bool ok;
        int lines;
    } cases[] = {
        {"last section runs to the end of the file", QList<QByteArray>{"{-- Kestro GSM"} + SectionWith(good),
         true, 3},
        {"any {-- line ends the section", SectionWith(good) + QList<QByteArray>{"{-- whatever", ":0000"},
         true, 3},
        {"marker missing", QList<QByteArray>{"{-- Kestro Loop", ":020000040000FA"}, false, 0},
        {"empty section", QList<QByteArray>{"{-- Kestro Talvo", "{-- Kestro GSM"}, false, 0},
        {"first line is data", SectionWith({HexRecord(0, 0, "AB"), ExtendedAddress(0)}), false, 2},
        {"marker with text around it",
         QList<QByteArray>{"; --- {-- Kestro Talvo 2 (rev B) --}"} + SectionWith(good).mid(1), true, 3},
    };
    // The last field is how many lines are left after the call, even when the section is refused.
    for (const Case& c : cases) {
        QList<QByteArray> lines = c.file;
        EXPECT_EQ(ReadFirmwareSection(lines, Firmware::TalvoSection), c.ok) << c.name;
        EXPECT_EQ(lines.size(), c.lines) << c.name;
    }
}

TEST(FirmwareSection, KeyPositionCarriesAcrossLines) {
    // A line of 40 characters and one of 60 use key positions 1-40 and 41-96, then 1-4.
    QByteArray first = ":02000004" + QByteArray(31, '0');
    QByteArray second(60, 'A');
    second[59] = char(0xFC); // wraps round 256 when scrambled with a large digit
    QByteArray scrambled1 = first, scrambled2 = second;
    for (int i = 0; i < 40; ++i)
        scrambled1[i] = char(uint8_t(first[i]) + (FirmwareKey[i] - '0'));
    for (int j = 0; j < 60; ++j) {
        // The key position carries on from 40; j = 56 gives (40 + 56) % 96 = 0, so the last four
        // bytes start the key again.
        const int position = (40 + j) % 96;
        // The & 0xFF lets the sum wrap past 255, which the reader must undo with a wrapping
        // subtraction.
        scrambled2[j] = char((uint8_t(second[j]) + (FirmwareKey[position] - '0')) & 0xFF);
    }
    QList<QByteArray> lines{"{-- Kestro Talvo", scrambled1, scrambled2};
    EXPECT_TRUE(ReadFirmwareSection(lines, Firmware::TalvoSection));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], second);
}

TEST(FirmwareSection, LinesSplitAtAnyLineEnd) {
    // CRLF, LF and CR each end a line; an empty line between two line ends is kept, but a final
    // line end adds no empty line.
    EXPECT_EQ(SplitFirmwareLines("a\r\nb\nc\rd"), (QList<QByteArray>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitFirmwareLines("a\r\n\r\nb\r\n"), (QList<QByteArray>{"a", "", "b"}));
}

// Each case loads its records into an image of 0xFF and checks selected bytes, so bytes left
// untouched show as 0xFF.
TEST(FirmwareRecords, PlacesDataAndStopsWhereItShould) {
    struct Expect {
        int address;
        QByteArray bytes;
    };
    struct Case {
        const char* name;
        QList<QByteArray> records;
        std::vector<Expect> expect;
    } cases[] = {
        {"16 bytes at 0x0100 after upper address 0",
         {ExtendedAddress(0), HexRecord(0, 0x0100, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")),
          EndOfFileRecord},
         {{0x00FF, "\xFF"},
          {0x0100, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")},
          {0x0110, "\xFF"}}},
        {"a record type other than 00 is stored as data",
         {ExtendedAddress(0), HexRecord(3, 0x0200, "\x11\x22\x33\x44"), HexRecord(6, 0x0300, "\x55")},
         {{0x0200, "\x11\x22\x33\x44"}, {0x0300, "\x55"}}},
        {"segment and start addresses are ignored",
         {ExtendedAddress(0), HexRecord(2, 0, "\x12\x34"), HexRecord(5, 0, "\x01\x02\x03\x04")},
         {{0x0000, "\xFF\xFF\xFF\xFF"}}},
        {"nothing after the end-of-file record, not even a damaged line",
         {ExtendedAddress(0), HexRecord(0, 0x10, "\x01"), EndOfFileRecord, HexRecord(0, 0x11, "\x02"), ":zz"},
         {{0x10, "\x01\xFF"}}},
        {"lower-case end-of-file record",
         {ExtendedAddress(0), ":00000001ff", HexRecord(0, 0x11, "\x02")},
         {{0x11, "\xFF"}}},
        {"upper address 255 or more ends reading",
         {ExtendedAddress(0), HexRecord(0, 0x20, "\x01"), ExtendedAddress(0x1FFF), HexRecord(0, 0x21, "\x02"),
          ExtendedAddress(0), HexRecord(0, 0x22, "\x03")},
         {{0x20, "\x01\xFF\xFF"}}},
        {"later records overwrite earlier ones",
         {ExtendedAddress(0), HexRecord(0, 0x40, "\x01\x02\x03"), HexRecord(0, 0x41, "\x09")},
         {{0x40, "\x01\x09\x03"}}},
        {"lower-case digits and trailing blanks",
         {ExtendedAddress(0), HexRecord(0, 0x7FF0, QByteArray(16, '\xAB')).toLower() + "  "},
         {{0x7FEF, "\xFF"}, {0x7FF0, QByteArray(12, '\xAB')}}},
    };
    for (const Case& c : cases) {
        FirmwareImage image;
        // Filled first, so any byte the records do not write keeps 0xFF.
        image.fill(0xFF);
        QString error;
        ASSERT_TRUE(LoadHexRecords(c.records, image, error)) << c.name << ": " << error.toStdString();
        for (const Expect& e : c.expect)
            for (int k = 0; k < e.bytes.size(); ++k)
                EXPECT_EQ(image[e.address + k], uint8_t(e.bytes[k])) << c.name << " at " << e.address + k;
    }
}

TEST(FirmwareRecords, DamagedOrOutsideRecordsAreRefused) {
    QByteArray badChecksum = HexRecord(0, 0x10, "\x01\x02");
    // Changes the last checksum digit, so only the checksum is wrong.
    badChecksum[badChecksum.size() - 1] = badChecksum.back() == '0' ? '1' : '0';
    QByteArray badDigit = HexRecord(0, 0x10, "\x01\x02");
    // Index 10 is the eleventh character, the number the error reports.
    badDigit[10] = 'G';
    struct Case {
        const char* name;
        QByteArray record;
        const char* message;
    } cases[] = {
        {"wrong checksum", badChecksum, "checksum"},
        {"letter that is no hex digit", badDigit, "character 11 is not a hex digit"},
        {"cut short", HexRecord(0, 0x10, "\x01\x02").chopped(4), "announced"},
        {"too short to be a record", ":0000", "too short"},
        {"no colon", HexRecord(0, 0x10, "\x01").mid(1), "no ':'"},
        {"empty line", "", "empty line"},
        {"reaches past 0x7FFF", HexRecord(0, 0x7FF8, QByteArray(16, 0)), "0x7FF8-0x8007"},
        {"offset 0x8000", HexRecord(0, 0x8000, "\x01"), "outside the firmware image"},
    };
    for (const Case& c : cases) {
        FirmwareImage image;
        image.fill(0xFF);
        QString error;
        EXPECT_FALSE(
            LoadHexRecords({ExtendedAddress(0), HexRecord(0, 0, "\x42"), c.record}, image, error, 20))
            << c.name;
        EXPECT_TRUE(error.contains("line 22")) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(c.message)) << c.name << ": " << error.toStdString();
    }
    // An upper address from 1 to 254 lies above the image.
    FirmwareImage image;
    QString error;
    // Upper address 1 puts offset 0 at 0x10000, above the image, which the error names.
    EXPECT_FALSE(LoadHexRecords({ExtendedAddress(1), HexRecord(0, 0, "\x01")}, image, error));
    EXPECT_TRUE(error.contains("0x10000")) << error.toStdString();
}

// Finishing makes the first eight little-endian words sum to zero through the word at 0x14, then
// stores the CRC at CrcOffset.
TEST(FirmwareImageFinish, VectorWordAndCrc) {
    FirmwareImage blank;
    blank.fill(0xFF);
    FirmwareImage finished = blank;
    FinishFirmwareImage(finished);
    // In a blank image the other seven words are each 0xFFFFFFFF, so the check word is 7 and the
    // sum wraps to zero.
    EXPECT_EQ(WordLE(finished, 0x14), 0x00000007u); // seven words of -1 sum to -7
    EXPECT_EQ(StoredCrc(finished), AugmentedImageCrc(finished));

    FirmwareImage code = blank;
    // These words overflow when added; the sum is taken modulo 2^32.
    const uint32_t words[8] = {0x20001000, 0x000000C1, 0x12345678, 0,
                               0xFFFFFFF0, 0xDEADBEEF, 0x1,        0x80000000};
    for (int w = 0; w < 8; ++w)
        for (int b = 0; b < 4; ++b)
            code[4 * w + b] = uint8_t(words[w] >> (8 * b));
    FinishFirmwareImage(code);
    uint32_t sum = 0;
    for (int w = 0; w < 8; ++w)
        sum += WordLE(code, 4 * w);
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(WordLE(code, 0), 0x20001000u); // the other words stay as they were

    // The old content of the CRC bytes does not matter; any byte below them does.
    FirmwareImage other = blank;
    other[0x7FFC] = 0x12;
    other[0x7FFF] = 0x00;
    FinishFirmwareImage(other);
    EXPECT_EQ(StoredCrc(other), StoredCrc(finished));
    // A change at the start, in the vector words, in the middle or in the last byte before the CRC
    // must change the CRC.
    for (int at : {0x0000, 0x0020, 0x4000, 0x7FFB}) {
        FirmwareImage changed = blank;
        changed[at] = 0x00;
        FinishFirmwareImage(changed);
        EXPECT_NE(StoredCrc(changed), StoredCrc(finished)) << at;
        EXPECT_EQ(StoredCrc(changed), AugmentedImageCrc(changed)) << at;
    }
}

TEST(FirmwareFile, LoadsItsBoardSection) {
    QTemporaryDir dir;
    const QList<QByteArray> talvo{
        ExtendedAddress(0), HexRecord(0, 0x0100, QByteArray::fromHex("0102030405060708090A0B0C0D0E0F10")),
        EndOfFileRecord};
    // Three sections after a preamble line; only the Talvo one, section 4, may reach the image.
    const QString path =
        WriteFile(dir.path(), "fw.hex",
                  FirmwareFileContent({{"{-- Kestro Mainboard --}", PlainProgram(0, 0x200, 5)},
                                       {"{-- Kestro Talvo --}", talvo},
                                       {"{-- Kestro GSM --}", PlainProgram(0, 0x400, 6)}},
                                      {"Firmware release 2.1"}));
    FirmwareImage image;
    QString error;
    ASSERT_EQ(LoadFirmwareFile(path, Firmware::TalvoSection, image, error), FirmwareLoad::Ok)
        << error.toStdString();
    // The expected image is built by hand: 0xFF, the sixteen bytes at 0x100, then finishing.
    FirmwareImage expected;
    expected.fill(0xFF);
    for (int k = 0; k < 16; ++k)
        expected[0x100 + k] = uint8_t(k + 1);
    FinishFirmwareImage(expected);
    EXPECT_TRUE(image == expected);

    EXPECT_EQ(LoadFirmwareFile(path, 3, image, error), FirmwareLoad::NoSection);
    EXPECT_EQ(LoadFirmwareFile(dir.filePath("missing.hex"), 4, image, error), FirmwareLoad::Failed);
    EXPECT_TRUE(error.contains("missing.hex")) << error.toStdString();
    // A device that never ends is refused before anything is read; a file over the size limit
    // is refused after the limit, not read until memory runs out.
    EXPECT_EQ(LoadFirmwareFile("/dev/zero", 4, image, error), FirmwareLoad::Failed);
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
    EXPECT_EQ(LoadDisplayFile("/dev/zero", image, error), FirmwareLoad::Failed);
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
    const QString huge = dir.filePath("huge.hex");
    {
        QFile f(huge);
        // Resizing makes a file 16 bytes over the limit without writing its content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(Firmware::MaxFileSize) + 16));
    }
    EXPECT_EQ(LoadFirmwareFile(huge, 4, image, error), FirmwareLoad::Failed);
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();
    EXPECT_EQ(LoadDisplayFile(huge, image, error), FirmwareLoad::Failed);
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();

    // A damaged record names its line in the file.
    QList<QByteArray> damaged = talvo;
    // Puts a non-hex character into the data record.
    damaged[1][12] = 'x';
    const QString bad =
        WriteFile(dir.path(), "bad.hex", FirmwareFileContent({{"{-- Kestro Talvo", damaged}}, {"a", "b"}));
    EXPECT_EQ(LoadFirmwareFile(bad, 4, image, error), FirmwareLoad::Failed);
    EXPECT_TRUE(error.contains("line 5")) << error.toStdString();
}

TEST(FirmwareFile, DisplayFile) {
    QTemporaryDir dir;
    // Three distinct bytes, then filler up to DisplayCapacity, so the start and the end of the
    // placement can both be seen.
    const QByteArray display =
        QByteArray("\x01\x02\x03", 3) + QByteArray(Firmware::DisplayCapacity - 3, '\x5A');
    WriteFile(dir.path(), "English/ENGLISH.DSP", display);
    // The lookup finds English/ENGLISH.DSP although the name is given as "english".
    const QString path = DisplayFilePath(dir.path(), "english");
    FirmwareImage image;
    QString error;
    ASSERT_EQ(LoadDisplayFile(path, image, error), FirmwareLoad::Ok) << error.toStdString();
    // Display data starts at 0x7000 and runs to 0x7FFB, just below the CRC; the byte before it
    // stays 0xFF.
    EXPECT_EQ(image[0x6FFF], 0xFF);
    EXPECT_EQ(image[0x7000], 0x01);
    EXPECT_EQ(image[0x7FFB], 0x5A);
    EXPECT_EQ(StoredCrc(image), AugmentedImageCrc(image));
    // The words below 0x7000 are blank, so the check word is 7 as in the blank image.
    EXPECT_EQ(WordLE(image, 0x14), 7u);

    // One byte over capacity, so the error names the size 4093.
    WriteFile(dir.path(), "Big/Big.dsp", display + "x");
    EXPECT_EQ(LoadDisplayFile(DisplayFilePath(dir.path(), "Big"), image, error), FirmwareLoad::Failed);
    EXPECT_TRUE(error.contains("4093")) << error.toStdString();
}
