/*
 * Checks the options-page rules that turn edited text into configuration image bytes and back:
 * six-byte codes, twenty-character message descriptions, message layouts, and the options word
 * with its delay. Fields are loaded from an image into TOptionsFields, edited, then committed. The
 * last test shows that MarkChangedDescriptions runs between load and commit, so that only edited
 * descriptions are rewritten and odd bytes left elsewhere in the image survive.
 */
#include "OptionsRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(OptionsRules, CodesAreDigitBytesPaddedWithFF) {
    const struct {
        QString text;
        QByteArray stored;
    } cases[] = {
        {"", QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF", 6)},
        {"0000", QByteArray("\x00\x00\x00\x00\xFF\xFF", 6)},
        {"1234", QByteArray("\x01\x02\x03\x04\xFF\xFF", 6)},
        {"987654", QByteArray("\x09\x08\x07\x06\x05\x04", 6)},
        {"12a4", QByteArray("\x01\x02\xFF\x04\xFF\xFF", 6)},
        {"12345678", QByteArray("\x01\x02\x03\x04\x05\x06", 6)},
    };
    // Each digit is stored as its value and any other character as 0xFF. The rest is padded with
    // 0xFF, and digits past six are dropped.
    for (const auto& c : cases) {
        uint8_t bytes[6];
        StoreCodeText(bytes, c.text);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes), 6), c.stored) << c.text.toStdString();
    }
    // Reading back skips every byte outside 0..9, so 0xFF and 10 vanish and 1,3,0 remain.
    const uint8_t mixed[6] = {1, 0xFF, 3, 10, 0, 0xFF};
    EXPECT_EQ(CodeDigitsText(mixed), "130");
    // Padding adds '0' up to four characters and never shortens a longer code.
    EXPECT_EQ(PadCodeText(""), "0000");
    EXPECT_EQ(PadCodeText("12"), "1200");
    EXPECT_EQ(PadCodeText("12345"), "12345");
}

TEST(OptionsRules, DescriptionsHoldTwentyCharactersTheImageCanStore) {
    const struct {
        QString typed, clean;
    } cases[] = {
        {"Ingresso 1", "Ingresso 1"},
        {"Caffè € 5", "Caffè € 5"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst"},
        {"Zone \u03A9 \U0001F525 end", "Zone ? ? end"},
    };
    // Cleaning keeps characters the image can store, such as è and €, and turns each other
    // character into one '?', so the two-unit emoji also becomes a single '?'. It then cuts the
    // text to 20. Committing pads the text to exactly 20, and that text survives a store and a
    // read.
    for (const auto& c : cases) {
        EXPECT_EQ(CleanDescription(c.typed), c.clean) << c.typed.toStdString();
        const QString committed = CommitDescription(c.typed);
        EXPECT_EQ(committed.size(), 20);
        EXPECT_EQ(committed.trimmed(), c.clean.trimmed());
        TConfigImage image;
        image.SetMessageDescription(3, committed);
        EXPECT_EQ(image.MessageDescription(3), committed) << c.typed.toStdString();
    }
}

TEST(OptionsRules, MessageLayoutsAndLoadCommitOfTheOptions) {
    const struct {
        int item, rows;
        std::vector<int> seconds;
    } layouts[] = {{0, 2, {32, 32}},
                   {1, 4, {16, 16, 16, 16}},
                   {2, 5, {32, 8, 8, 8, 8}},
                   {3, 8, {8, 8, 8, 8, 8, 8, 8, 8}}};
    // Only the first Rows entries of Seconds are compared; an item outside 0..3 gives no rows.
    for (const auto& l : layouts) {
        const TMessageLayout got = MessageLayoutOf(l.item);
        EXPECT_EQ(got.Rows, l.rows);
        EXPECT_EQ(std::vector<int>(got.Seconds.begin(), got.Seconds.begin() + got.Rows), l.seconds);
    }
    EXPECT_EQ(MessageLayoutOf(7).Rows, 0);

    // Delay, voice on line and the options word through a load and a commit.
    TConfigImage image;
    InitConfigImage(image, "Allarme", "Messaggio");
    image.SetOptionsWord(0xFE08); // bits 9..15 and voice on line
    image.SetByte(Image::MessageDelayOffset, 7);
    // The options word 0xFE08 with delay byte 7 loads as a delayed start of 7 with DisContToni
    // set.
    TOptionsFields f = LoadOptionsFields(image);
    EXPECT_EQ(f.MessageStart, TOptionsFields::Start::Ritardo);
    EXPECT_EQ(f.Ritardo, 7);
    EXPECT_TRUE(f.DisContToni);
    // Committing those fields unchanged writes 0xFE00 back.
    CommitOptionsFields(image, f);
    EXPECT_EQ(image.OptionsWord(), 0xFE00); // bit 3 cleared, bits 9..15 kept
    EXPECT_EQ(image.MessageDelay(), 7);
    f.DisContToni = false;
    f.Ritardo = 0;
    f.MessageStart = TOptionsFields::Start::VoceInLinea;
    f.VivaVoce = true;
    // Switching to voice on line, with VivaVoce set and DisContToni cleared, turns 0xFE00 into
    // 0xFF09 and writes the delay as 0.
    CommitOptionsFields(image, f);
    EXPECT_EQ(image.OptionsWord(), 0xFF09);
    EXPECT_EQ(image.MessageDelay(), 0);
    // A delayed start never yields 0, because 0 is raised to 1; voice on line yields 0 whatever
    // delay is passed.
    EXPECT_EQ(DelayForStart(TOptionsFields::Start::Ritardo, 0), 1);
    EXPECT_EQ(DelayForStart(TOptionsFields::Start::Ritardo, 12), 12);
    EXPECT_EQ(DelayForStart(TOptionsFields::Start::VoceInLinea, 12), 0);
}

TEST(OptionsRules, OnlyAChangedDescriptionIsRewritten) {
    TConfigImage image;
    InitConfigImage(image, "Allarme", "Messaggio");
    // Descriptions as another program may leave them: short with bytes after the text, and a
    // length beyond the capacity.
    uint8_t* second = image.at(TConfigImage::MessageDescriptionOffset(2));
    std::memset(second, 0x5A, 21);
    second[0] = 3;
    image.at(TConfigImage::MessageDescriptionOffset(3))[0] = 25;
    const TConfigImage before = image;

    TOptionsFields f = LoadOptionsFields(image);
    // Marking compares the loaded texts with the image, so a load, mark and commit with no edits
    // rewrites no byte, even of these odd descriptions.
    MarkChangedDescriptions(image, f);
    CommitOptionsFields(image, f);
    EXPECT_EQ(image.bytes, before.bytes);

    // Index 4 is description 5, because Descriptions and DescriptionEdited count from 0 while the
    // image counts from 1.
    f.Descriptions[4] = "Porta";
    MarkChangedDescriptions(image, f);
    EXPECT_EQ(f.DescriptionEdited,
              (std::array<bool, 8>{false, false, false, false, true, false, false, false}));
    CommitOptionsFields(image, f);
    EXPECT_EQ(image.MessageDescription(5), "Porta               ");
    const int fifth = TConfigImage::MessageDescriptionOffset(5);
    // Only description 5's 21 bytes may differ; everything before and after them matches the
    // original image.
    EXPECT_EQ(image.Section(0, fifth), before.Section(0, fifth));
    EXPECT_EQ(image.Section(fifth + 21, Image::Size - fifth - 21),
              before.Section(fifth + 21, Image::Size - fifth - 21));
}
