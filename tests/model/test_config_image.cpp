/*
 * Checks TConfigImage's byte layout and the codecs beside it. InitConfigImage writes the defaults
 * of a new customer and leaves all other bytes alone. Phone numbers pack into twenty digit bytes,
 * and string fields are Windows-1252, cut at capacity. Setters land at fixed offsets, and bit
 * edits keep the other bits. Also covered: the bit and padding helpers and the text codec's round
 * trip.
 */
#include "ConfigImage.h"
#include "Helpers.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

namespace {
TConfigImage NewImage() {
    TConfigImage image;
    // A5 marks every byte the initialisation must not touch.
    image.bytes.fill(0xA5); // bytes the initialisation must not touch keep this value
    InitConfigImage(image, "Number", "Message", QDate(2026, 12, 12));
    return image;
}
} // namespace

// Digits are stored as the values 0..9 and a comma as 10. Other characters are dropped, and at
// most 20 digits are kept, with FF after them. "02,123", for example, gives 0 2 10 1 2 3 and then
// fourteen FF bytes.
TEST(ConfigImage, NumberTextRoundTrip) {
    struct Case {
        QString text;
        std::vector<uint8_t> head;
        QString readBack;
    } cases[] = {
        {"02,123", {0, 2, 10, 1, 2, 3}, "02,123"},
        {"12345678901234567890", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, "12345678901234567890"},
        {"123456789012345678901", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, "12345678901234567890"},
        {"", {}, ""},
        {"0 2-3", {0, 2, 3}, "023"},
    };
    for (const auto& c : cases) {
        uint8_t bytes[20];
        NumberTextToBytes(c.text, bytes);
        for (size_t i = 0; i < 20; ++i)
            EXPECT_EQ(bytes[i], i < c.head.size() ? c.head[i] : 0xFF) << c.text.toStdString() << " at " << i;
        EXPECT_EQ(NumberBytesToText(bytes), c.readBack);
    }
}

TEST(ConfigImage, NumberEndsAtAnyByteAboveTen) {
    for (uint8_t end : {uint8_t(11), uint8_t(128), uint8_t(254), uint8_t(255)}) {
        uint8_t bytes[20] = {4, 5, end, 6, 7};
        // Reading stops at the first byte above 10, so 4 5 followed by any such byte reads "45".
        EXPECT_EQ(NumberBytesToText(bytes), "45") << int(end);
    }
}

TEST(ConfigImage, DefaultsOfNewCustomer) {
    const TConfigImage image = NewImage();
    EXPECT_EQ(image.EntryDescription(1), "Number 1");
    EXPECT_EQ(image.EntryDescription(32), "Number 32");
    EXPECT_EQ(image.EntryNumber(7), "");
    EXPECT_EQ(image.EntryType(7), 0);
    EXPECT_EQ(image.EntryCustomerCode(32), QByteArray("00000"));
    EXPECT_EQ(image.MessageDescription(8), "Message 8");
    EXPECT_EQ(image.InstallerCode(), "1234");
    EXPECT_EQ(image.UserCode(), "0000");
    EXPECT_EQ(image.bytes[2468], 0xFF);
    EXPECT_EQ(image.bytes[2469], 0xFF);
    for (int k = 1; k <= 15; ++k) {
        EXPECT_EQ(image.EventContactId(k), "6AA");
        EXPECT_EQ(image.EventSia(k), QByteArray("UX"));
        EXPECT_EQ(image.EventNumbers(k), 0u);
    }
    EXPECT_EQ(image.OutputOnTime(1), 0);
    EXPECT_EQ(image.OutputOnTime(2), 0);
    EXPECT_EQ(image.OutputFunction(1), 0xA5); // not written
    EXPECT_EQ(image.InputsByte(), 0);
    EXPECT_EQ(image.MessageLayout(), 0);
    EXPECT_EQ(image.Indirizzo(), "");
    EXPECT_EQ(image.Note(), "");
    // LastChange holds a day count that converts back to the date given at initialisation.
    EXPECT_EQ(DaysToDate(image.LastChange()), QDate(2026, 12, 12));
    // Options within the options page's ranges: dial-tone check on, 3 attempts and repetitions, 5 rings.
    EXPECT_EQ(image.OptionsWord(), 0x0001);
    EXPECT_EQ(image.CallAttempts(), 3);
    EXPECT_EQ(image.MessageDelay(), 0);
    EXPECT_EQ(image.bytes[Image::RepetitionsOffset], 3);
    EXPECT_EQ(image.bytes[Image::RingsOffset], 5);
    // Not written: record 16, the common bytes, spares and the event log.
    for (int offset : {2660, 2848, 2855, 2867, 3212, 3480, 4247})
        EXPECT_EQ(image.bytes[offset], 0xA5) << offset;
}

TEST(ConfigImage, ShortStringsKeepTheirTailAndCutAtCapacity) {
    TConfigImage image = NewImage();
    image.SetNome(QString(60, 'x'));
    EXPECT_EQ(image.Nome().size(), 50);
    image.SetNome("ab");
    EXPECT_EQ(image.Nome(), "ab");
    // The characters start one byte after NomeOffset (ù lands at +4 and € at +6). So "ab" fills +1
    // and +2, and +3 keeps the earlier 'x'.
    EXPECT_EQ(image.bytes[Image::NomeOffset + 3], 'x'); // tail left as it was
    image.SetNome(QString::fromUtf8("Perù €"));
    EXPECT_EQ(image.Nome(), QString::fromUtf8("Perù €"));
    EXPECT_EQ(image.bytes[Image::NomeOffset + 4], 0xF9);
    EXPECT_EQ(image.bytes[Image::NomeOffset + 6], 0x80);
}

TEST(ConfigImage, FieldsAtTheirOffsets) {
    TConfigImage image = NewImage();
    image.SetEventNumbers(16, 0x00000004);
    // Event records are 12 bytes from 2480, so record 16 starts at 2480 + 15 * 12. The value 4
    // lands in its first byte.
    EXPECT_EQ(image.bytes[2480 + 15 * 12], 4);
    image.SetOptionsWord(0xFE08);
    // The options word is stored low byte first at 2672.
    EXPECT_EQ(image.bytes[2672], 0x08);
    EXPECT_EQ(image.bytes[2673], 0xFE);
    uint16_t word = image.OptionsWord();
    SetBit16(word, 3, false);
    SetBit16(word, 0, true);
    image.SetOptionsWord(word);
    // 0xFE08 with bit 3 cleared and bit 0 set gives 0xFE01.
    EXPECT_EQ(image.OptionsWord(), 0xFE01); // bits 9..15 survive a bit edit
    image.SetEventContactId(3, "1f9");
    // Record 3 starts at 2480 + 24. Its Contact-ID digits sit from offset 7 as values, so "1f9"
    // stores 1 and 15 and reads back upper-case.
    EXPECT_EQ(image.bytes[2480 + 24 + 7], 1);
    EXPECT_EQ(image.bytes[2480 + 24 + 8], 15);
    EXPECT_EQ(image.EventContactId(3), "1F9");
    image.SetEntryCustomerCode(2, "AB");
    // A short code is padded with zero bytes to five.
    EXPECT_EQ(image.EntryCustomerCode(2), QByteArray("AB\0\0\0", 5));
    EXPECT_EQ(TConfigImage::MessageDescriptionOffset(8), 2680 + 147);
    // Log records are 3 bytes, so record 255 at 4245 puts record 0 at 4245 - 765 = 3480.
    EXPECT_EQ(TConfigImage::LogRecordOffset(255), 4245);
}

TEST(Helpers, BitsAndFills) {
    EXPECT_TRUE(TestBit(0x80000000u, 31));
    // Bit 32 is outside a 32-bit word and reads false.
    EXPECT_FALSE(TestBit(1, 32));
    uint8_t b = 0;
    EXPECT_EQ(SetBit8(b, 7, true), 0x80);
    EXPECT_EQ(SetBit8(b, 7, false), 0);
    uint32_t w = 0;
    EXPECT_EQ(SetBit32(w, 31, true), 0x80000000u);
    EXPECT_EQ(PadLeft("7", 5, '0'), "00007");
    EXPECT_EQ(PadRight("abc", 5, '.'), "abc..");
    EXPECT_EQ(PadLeft("123456", 5, '0'), "123456"); // never cut
}

TEST(TextCodec, EveryByteRoundTrips) {
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Every byte 0..255 survives decoding and re-encoding. A character with no Windows-1252 byte
    // becomes "?".
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
    EXPECT_EQ(FromAnsi("\x80"), QString(QChar(0x20AC)));
    EXPECT_EQ(ToAnsi(QString::fromUtf8("漢")), QByteArray("?"));
}
