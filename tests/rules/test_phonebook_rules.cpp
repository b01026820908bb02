/*
 * Checks the phonebook rules that map selected directory entries to the edit fields and back.
 * LoadFields shows a field only where every selected row agrees, and it derives the type item and
 * protocol from each entry's type byte. CommitFields writes a field only when its edit flag is
 * set, and it leaves the other bytes of each entry. The last test covers how a protocol sets the
 * customer-code length and how dial numbers are filtered.
 */
#include "KeyRules.h"
#include "PhonebookRules.h"

#include "../common/ImageBytes.h"

#include <gtest/gtest.h>

using namespace Phonebook;

using namespace ImageBytes;

TEST(PhonebookRules, FieldsOfASelectionShowOnlyWhatTheRowsShare) {
    TConfigImage image = NewImage();
    image.SetEntryType(2, 5);
    image.SetEntryType(3, 9);
    image.SetEntryType(4, 3);
    image.SetEntryType(5, 1);
    image.SetEntryType(6, 0xFF);
    image.SetEntryCustomerCode(3, "12");
    // Type 5 loads as monitoring with protocol 3, type 3 as monitoring with CesaProtocol, and type
    // 1 as voice. Entry 1's default type and 0xFF give no item, and any mix of differing items or
    // protocols shows NoItem. A differing customer code shows empty, as with entries 2 and 3.
    struct Case {
        const char* name;
        std::vector<TRowTexts> rows;
        TFields expected;
    } cases[] = {
        {"one monitoring entry", {{2, "Rossi", "02,1"}}, {"Rossi", "02,1", "00000", ItemMonitoring, 3}},
        {"descriptions differ", {{1, "A", "5"}, {2, "B", "5"}}, {"", "5", "00000", NoItem, NoItem}},
        {"numbers and codes differ", {{2, "A", "5"}, {3, "A", "6"}}, {"A", "", "", ItemMonitoring, NoItem}},
        {"same protocol", {{4, "A", ""}, {4, "A", ""}}, {"A", "", "00000", ItemMonitoring, CesaProtocol}},
        {"none and voice", {{1, "A", ""}, {5, "A", ""}}, {"A", "", "00000", NoItem, NoItem}},
        {"monitoring and none", {{2, "A", ""}, {1, "A", ""}}, {"A", "", "00000", NoItem, NoItem}},
        {"voice", {{5, "A", ""}}, {"A", "", "00000", ItemVoice, NoItem}},
        {"type outside the list", {{6, "A", ""}}, {"A", "", "00000", NoItem, NoItem}},
        {"no row", {}, {"", "", "", NoItem, NoItem}},
    };
    for (const Case& c : cases) {
        const TFields f = LoadFields(image, c.rows);
        EXPECT_EQ(f.Description, c.expected.Description) << c.name;
        EXPECT_EQ(f.Number, c.expected.Number) << c.name;
        EXPECT_EQ(f.CustomerCode, c.expected.CustomerCode) << c.name;
        EXPECT_EQ(f.TypeItem, c.expected.TypeItem) << c.name;
        EXPECT_EQ(f.Protocol, c.expected.Protocol) << c.name;
    }
    // Checks the name list at index 3, the protocol read from type 5 above.
    EXPECT_EQ(ProtocolNames().at(5 - 2), "ADEMCO Silent Knight 14");
}

TEST(PhonebookRules, CommitStoresFilledFieldsAndLeavesTheRestOfEachEntry) {
    const TConfigImage before = [] {
        TConfigImage image = NewImage();
        MarkHighEntries(image);
        image.SetEntryDescription(2, "Rossi");
        image.SetEntryDescription(3, "Bianchi");
        image.SetEntryNumber(2, "111");
        image.SetEntryType(2, 4);
        image.SetEntryType(3, 1);
        return image;
    }();

    // Fields not edited (shown empty where the rows differ) and no item: nothing changes, so
    // mixed values survive.
    TConfigImage image = before;
    // An empty TFields carries no edit flags and no item, so nothing is written; text fields
    // without their flags are ignored as well.
    CommitFields(image, {2, 3}, TFields{});
    EXPECT_EQ(image.bytes, before.bytes);
    CommitFields(image, {2, 3}, TFields{"Other", "99", "77", ItemVoice, NoItem});
    EXPECT_EQ(image.bytes, before.bytes);

    // Monitoring with no protocol leaves the type; entries beyond 8 are never written.
    CommitFields(image, {2, 3, 9, 32}, TFields{"", "", "", ItemMonitoring, NoItem, false, false, false, true});
    EXPECT_EQ(image.bytes, before.bytes);

    const QString longText(60, 'x');
    // The description is cut to 50 characters. The number 02,1 is stored one digit per byte, with
    // the comma as 0x0A and 0xFF up to 20 bytes. Code 12 is zero-padded to 5 bytes, and protocol 7
    // is stored as type 9, while entry 9 is left as it was.
    CommitFields(image, {2, 3, 9}, TFields{longText, "02,1", "12", ItemMonitoring, 7, true, true, true, true});
    for (int n : {2, 3}) {
        EXPECT_EQ(image.EntryDescription(n), longText.left(50)) << n;
        QByteArray number("\x00\x02\x0A\x01", 4);
        number += QByteArray(16, char(0xFF));
        EXPECT_EQ(NumberBytes(image, n), number) << n;
        EXPECT_EQ(image.EntryCustomerCode(n), QByteArray("12\0\0\0", 5)) << n;
        EXPECT_EQ(image.EntryType(n), 9) << n;
    }
    EXPECT_EQ(DeviceBytes(image, 9, 32), DeviceBytes(before, 9, 32));
    EXPECT_EQ(image.EntryDescription(9), before.EntryDescription(9));

    // Voice with only the last two flags set stores type 1 and the first five code characters on
    // entry 2 only, whatever protocol is given.
    CommitFields(image, {2}, TFields{"", "", "ABCDEFG", ItemVoice, 3, false, false, true, true});
    EXPECT_EQ(image.EntryType(2), 1);
    EXPECT_EQ(image.EntryCustomerCode(2), "ABCDE");
    EXPECT_EQ(image.EntryType(3), 9);

    // Fields edited to empty erase: no description, no digit, the code of a new entry.
    CommitFields(image, {2}, TFields{"", "", "", NoItem, NoItem, true, true, true, false});
    EXPECT_EQ(image.EntryDescription(2), "");
    EXPECT_EQ(NumberBytes(image, 2), QByteArray(20, char(0xFF)));
    EXPECT_EQ(image.EntryCustomerCode(2), "00000");
    EXPECT_EQ(image.EntryType(2), 1);
}

TEST(PhonebookRules, ProtocolCodeLengthAndNumberFilter) {
    struct Case {
        QString code;
        int protocol;
        QString expected;
        int maxLength;
    } cases[] = {
        {"12", CesaProtocol, "12000", 5},
        {"12345", CesaProtocol, "12345", 5},
        {"12345", 7, "1234", 4},
        {"1", 0, "1   ", 4},
        {"", 2, "    ", 4},
    };
    for (const Case& c : cases) {
        // CesaProtocol pads the code with '0' to 5; any other protocol, 0 included, cuts or pads
        // the code with spaces to 4.
        const TCodeRule rule = CodeForProtocol(c.code, c.protocol);
        EXPECT_EQ(rule.Code, c.expected) << c.code.toStdString() << ' ' << c.protocol;
        EXPECT_EQ(rule.MaxLength, c.maxLength) << c.code.toStdString() << ' ' << c.protocol;
    }
    // Dial typing keeps only digits and commas.
    EXPECT_EQ(KeyRules::Apply(KeyRules::DialDigit, "+39 (02) 1,2-3a"), "39021,23");
}
