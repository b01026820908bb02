/*
 * Checks the event rules against a fresh configuration image: which events the inputs byte blocks,
 * how a phone-column click rewrites every event's number bits, which message items a layout
 * offers, and how contact-ID and SIA codes are filtered, padded, loaded and committed into an
 * event record. Each test builds its own image with NewImage and changes a few bytes through the
 * image setters. It then reads the result back through the same accessors or through the raw
 * record bytes.
 */
#include "EventsRules.h"
#include "KeyRules.h"

#include "../common/ImageBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Events;

using namespace ImageBytes;

// Only the high nibble of the inputs byte matters here: 0x10 blocks events 1 and 2, 0x20 blocks 3
// and 4, 0x80 blocks 7 and 8, and the low bits 0x0F block nothing. No case expects any of events
// 9..16 to be blocked.
TEST(EventsRules, BlockedEventsFollowTheInputsAlarmBlockBits) {
    struct Case {
        uint8_t inputs;
        std::vector<int> blocked;
    } cases[] = {
        {0x00, {}},     {0x0F, {}},     {0x20, {3, 4}},
        {0x10, {1, 2}}, {0x80, {7, 8}}, {0xF0, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        TConfigImage image = NewImage();
        image.SetByte(Image::InputsOffset, c.inputs);
        std::vector<int> blocked;
        for (int event = 1; event <= 16; ++event)
            if (EventBlocked(image, event))
                blocked.push_back(event);
        EXPECT_EQ(blocked, c.blocked) << int(c.inputs);
    }
}

TEST(EventsRules, PhoneColumnClickInvertsEveryEventAndKeepsRecord16ToOneNumber) {
    TConfigImage image = NewImage();
    image.SetEventNumbers(1, 0x02);
    image.SetEventNumbers(2, 0x05);
    image.SetEventNumbers(16, 0xFF05);
    // Fills bytes 4..11 of record 16 with a marker, so the test can show that the toggles below
    // leave them untouched.
    std::memset(image.at(TConfigImage::EventOffset(16) + 4), 0x5A, 8);
    const QByteArray spare = Record(image, 16).mid(4);

    // Column 1 is bit 0x02: event 1 goes from 0x02 to 0x00, event 2 from 0x05 to 0x07, and
    // untouched events gain 0x02. Record 16 is not simply XORed: 0xFF05 becomes 0x02, so it keeps
    // a single number.
    TogglePhoneColumn(image, 1);
    EXPECT_EQ(image.EventNumbers(1), 0x00u);
    EXPECT_EQ(image.EventNumbers(2), 0x07u);
    for (int event = 3; event <= 15; ++event)
        EXPECT_EQ(image.EventNumbers(event), 0x02u) << event;
    EXPECT_EQ(image.EventNumbers(16), 0x02u); // entry 2 alone
    TogglePhoneColumn(image, 1);
    EXPECT_EQ(image.EventNumbers(16), 0x00u); // it had entry 2: cleared
    EXPECT_EQ(image.EventNumbers(2), 0x05u);
    EXPECT_EQ(Record(image, 16).mid(4), spare);

    TogglePhone(image, 16, 0); // record 16 is no grid row
    TogglePhone(image, 4, 8);  // nor bit 8 a phone column
    EXPECT_EQ(image.EventNumbers(16), 0x00u);
    EXPECT_EQ(image.EventNumbers(4), 0x00u);
}

TEST(EventsRules, MessageItemsFollowTheLayout) {
    TConfigImage image = NewImage();
    image.SetMessageDescription(1, "Fire alarm");
    image.SetMessageDescription(2, "Fire");
    // Pairs of layout byte and message count; any byte above 3 offers eight items, the same as
    // layout 3.
    const std::pair<uint8_t, int> layouts[] = {{0, 2}, {1, 4}, {2, 5}, {3, 8}, {4, 8}, {255, 8}};
    for (const auto& [layout, count] : layouts) {
        image.SetByte(Image::MessageLayoutOffset, layout);
        const QStringList items = MessageItems(image);
        // The list has one item more than the messages because item 0 is the empty choice, so item
        // n is message n's description.
        ASSERT_EQ(items.size(), count + 1) << int(layout);
        EXPECT_EQ(items.first(), "");
        EXPECT_EQ(items.at(2), "Fire");
        EXPECT_EQ(items.last(), image.MessageDescription(count));
    }
}

TEST(EventsRules, CodeCellsFilterPadAndCommit) {
    // Contact-ID typing turns '0' into 'A', uppercases hex letters and drops anything else, so
    // g0x2 keeps only 0 and 2 and shows A2.
    const std::pair<QString, QString> contactIds[] = {{"0", "A"}, {"1f9", "1F9"}, {"g0x2", "A2"}, {"", ""}};
    for (const auto& [typed, shown] : contactIds)
        EXPECT_EQ(KeyRules::Apply(KeyRules::ContactIdDigit, typed), shown) << typed.toStdString();
    // SIA typing keeps letters only, uppercased.
    const std::pair<QString, QString> sias[] = {{"bA", "BA"}, {"1x y", "XY"}, {"abc", "ABC"}};
    for (const auto& [typed, shown] : sias)
        EXPECT_EQ(KeyRules::Apply(KeyRules::SiaLetter, typed), shown) << typed.toStdString();
    // Contact IDs are trimmed and padded with '0' to three characters, and SIA codes with 'X' to
    // two.
    EXPECT_EQ(PadContactId("5"), "500");
    EXPECT_EQ(PadContactId(" A "), "A00");
    EXPECT_EQ(PadSia(""), "XX");
    EXPECT_EQ(PadSia("B"), "BX");

    // A new image's codes load as 6AA / UX and are stored again unchanged.
    TConfigImage image = NewImage();
    const TConfigImage before = image;
    for (int event = 1; event <= Rows; ++event)
        CommitEventRow(image, event, LoadEventRow(image, event), 3);
    EXPECT_EQ(image.bytes, before.bytes);
    EXPECT_EQ(LoadEventRow(image, 1).ContactId, "6AA");

    // Bytes 4..11 are three message bytes, then three contact-ID digit values with A stored as 10
    // and F as 15, then two SIA letters. A short ID is padded first, so A stores 10,0,0. A message
    // index of 3 or more is stored as 0 when 3 items are offered.
    struct Case {
        TEventRow row;
        QByteArray stored; // bytes 4..11 of the record
    } cases[] = {
        {{"A", "", {2, 1, 0}}, Bytes({2, 1, 0, 10, 0, 0, 'X', 'X'})},
        {{"19F", "BA", {1, 0, 0}}, Bytes({1, 0, 0, 1, 9, 15, 'B', 'A'})},
        {{"G", "B", {5, 3, 2}}, Bytes({0, 0, 2, 0, 0, 0, 'B', 'X'})}, // 3 items offered: 5 and 3 are not
    };
    for (const Case& c : cases) {
        // Setting the number bits before each commit shows that a commit writes only bytes 4..11
        // and leaves the event's numbers alone.
        image.SetEventNumbers(2, 0x81);
        CommitEventRow(image, 2, c.row, 3);
        EXPECT_EQ(Record(image, 2).mid(4), c.stored) << c.row.ContactId.toStdString();
        EXPECT_EQ(image.EventNumbers(2), 0x81u);
    }
    // Record 16 is not a grid row, so a commit to it changes nothing.
    CommitEventRow(image, 16, {"A", "", {1, 1, 1}}, 3);
    EXPECT_EQ(Record(image, 16), Record(before, 16));

    TEventRow row{"", "", {2, 3, 1}};
    // Choosing nothing in slot 1 clears that slot and every slot after it while earlier slots
    // stay; in slot 0 it clears all three.
    ChooseMessage(row, 1, 0);
    EXPECT_EQ(row.Message, (std::array<int, 3>{2, 0, 0}));
    row = {"", "", {2, 3, 1}};
    ChooseMessage(row, 0, 0);
    EXPECT_EQ(row.Message, (std::array<int, 3>{0, 0, 0}));
    ChooseMessage(row, 0, 4);
    EXPECT_EQ(row.Message, (std::array<int, 3>{4, 0, 0}));
}
