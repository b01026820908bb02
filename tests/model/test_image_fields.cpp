/*
 * Checks how DescribeImage turns a configuration image into named fields, each with a displayed
 * value and a meaning, and how DiffImages lists field pairs for two images. An image is built with
 * InitConfigImage and then changed through its setters or by writing raw bytes. ByName indexes the
 * description by field name. The diff tests expect only changed fields, in the same order as the
 * full description. The last test checks DiffImages against a comparison of the two whole
 * descriptions for a change at every byte.
 */
#include "ImageFields.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {
// The fixed date makes account.LastChange read "2026-12-12", which is 46368 days after 1899-12-30.
TConfigImage NewImage() {
    TConfigImage image;
    InitConfigImage(image, "Number", "Message", QDate(2026, 12, 12));
    return image;
}
// QHash::insert replaces an existing key, so a repeated field name would keep only the last field
// with that name.
QHash<QString, TImageField> ByName(const TConfigImage& image) {
    QHash<QString, TImageField> out;
    for (const TImageField& f : DescribeImage(image))
        out.insert(f.Name, f);
    return out;
}
} // namespace

TEST(ImageFields, ValuesAndMeanings) {
    TConfigImage image = NewImage();
    image.SetEntryNumber(1, "02,123");
    image.SetEntryType(1, 9);
    image.SetEntryType(2, 2);
    image.SetEntryType(3, 12);
    image.SetByte(Image::MessageDelayOffset, 5);
    // 0x8208 sets bits 3, 9 and 15. Bit 3 is shown by its name, and the unnamed bits are shown as
    // "bit 9" and "bit 15", with the raw word in the meaning.
    image.SetOptionsWord(0x8208); // bit 3 (ignored beside a delay), bits 9 and 15 kept by name
    image.SetOutputFunction(2, 0xC0);
    image.SetOutputOnTime(2, 30);
    // 0x80000005 sets bits 0, 2 and 31, which are read as phonebook entries 1, 3 and 32.
    image.SetEventNumbers(4, 0x80000005);
    // 0x92 sets bits 1, 4 and 7. Bit 1 reads as L2 high, and bits 4 and 7 block the alarms of L1
    // and L4.
    image.SetByte(Image::InputsOffset, 0x92);
    image.SetByte(Image::MessageLayoutOffset, 2);
    image.bytes[TConfigImage::LogRecordOffset(255)] = 22;
    const auto f = ByName(image);
    struct Case {
        const char* name;
        const char* value;
        const char* meaning;
    } cases[] = {
        {"phonebook.1.number", "02,123", ""},
        {"phonebook.2.number", "", "no number"},
        {"phonebook.1.type", "9", "monitoring centre, SIA"},
        {"phonebook.2.type", "2", "monitoring centre, ADEMCO Contact-ID"},
        {"phonebook.3.type", "12", "unknown type (the phonebook page shows none)"},
        {"phonebook.1.customer_code", "00000", ""},
        {"codes.installer", "1234", ""},
        {"options.message_delay", "5", "messages start 5 s after dialling"},
        {"options.word", "voice on line, bit 9, bit 15", "0x8208"},
        {"outputs.O2.function", "normally open; follows: remote control only", "0xC0"},
        {"outputs.O2.on_time", "30", "monostable, on for 30 s"},
        {"events.4.numbers", "1 3 32", "phonebook entries to call"},
        {"events.4.contact_id", "6AA", ""},
        {"options.inputs", "L1 low, L2 high, L3 low, L4 low; alarms blocked: L1, L4", "0x92"},
        {"options.message_layout", "2", "5 messages: 32 s, then 8 s each"},
        {"account.LastChange", "2026-12-12", "days since 1899-12-30: 46368"},
        {"log.255", "22 0 0", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(f.contains(c.name)) << c.name;
        EXPECT_EQ(f[c.name].Value, QString::fromUtf8(c.value)) << c.name;
        EXPECT_EQ(f[c.name].Meaning, QString::fromUtf8(c.meaning)) << c.name;
    }
}

TEST(ImageFields, StoredBytesOutsideTheEncodingAreShown) {
    TConfigImage image = NewImage();
    // Entry 1's number is empty (five FF bytes), so the value starts with a space before the
    // stored bytes, which include the 03 after them.
    image.bytes[TConfigImage::EntryOffset(1) + Image::EntryNumber + 5] = 3; // after the end mark
    image.bytes[Image::InstallerCodeOffset + 5] = 0x20;
    image.bytes[TConfigImage::EventOffset(2) + 8] = 0x1A;
    const auto f = ByName(image);
    EXPECT_TRUE(f["phonebook.1.number"].Value.startsWith(" [stored bytes: FF FF FF FF FF 03"));
    // The digits 1 to 4 are stored as bytes 01 to 04 and followed by FF. The 0x20 after them makes
    // the raw bytes appear next to the decoded code.
    EXPECT_EQ(f["codes.installer"].Value, "1234 [stored bytes: 01 02 03 04 FF 20]");
    EXPECT_EQ(f["events.2.contact_id"].Value, "6AA [stored bytes: 06 1A 0A]");
}

TEST(ImageFields, DiffListsOnlyChangedFields) {
    const TConfigImage a = NewImage();
    TConfigImage b = a;
    EXPECT_TRUE(DiffImages(a, b).isEmpty());
    // Bytes after a short string's length are not part of it.
    b.bytes[Image::NomeOffset + 40] = 'x';
    EXPECT_TRUE(DiffImages(a, b).isEmpty());

    b.SetNome("Rossi");
    b.bytes[Image::ComuniOffset + 2] = 0x7F;
    b.bytes[TConfigImage::LogRecordOffset(17) + 2] = 9;
    b.bytes[Image::DescrImpiantoOffset + 101 + 3] = 1; // spare bytes of the account
    QStringList names;
    for (const auto& [fa, fb] : DiffImages(a, b))
        names << fa.Name;
    // The names come out in description order, not in the order the bytes were changed.
    EXPECT_EQ(names, QStringList({"common", "account.Nome", "account.spare2", "log.17"}));
}

// The comparison describes only the fields standing on differing bytes: changing any one byte of
// the image must give exactly what comparing the two whole descriptions gives.
TEST(ImageFields, DiffOfEveryChangedByteMatchesTheWholeDescriptions) {
    TConfigImage a = NewImage();
    a.SetEntryNumber(1, "02,123");
    a.SetOptionsWord(0x0008); // voice on line: the delay's meaning depends on it
    const QList<TImageField> whole = DescribeImage(a);
    for (int offset = 0; offset < Image::Size; ++offset) {
        // Bit 3 is the voice-on-line bit of the options word, and changes every other byte.
        TConfigImage b = a;
        // XOR with 0x08 flips one bit at each offset, so every byte is changed once.
        b.bytes[offset] ^= 0x08;
        const QList<TImageField> other = DescribeImage(b);
        QStringList expected, got;
        // The comparison by index relies on both images giving the same fields in the same order.
        for (qsizetype i = 0; i < whole.size(); ++i)
            if (whole[i].Value != other[i].Value || whole[i].Meaning != other[i].Meaning)
                expected << whole[i].Name;
        for (const auto& [fa, fb] : DiffImages(a, b))
            got << fa.Name;
        ASSERT_EQ(got, expected) << "byte " << offset;
    }
}
