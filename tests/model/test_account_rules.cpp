/*
 * Checks the account field cleaners. Customer codes become ten upper-case hex digits: short ones
 * padded with leading zeros, long ones cut to the first ten, other characters dropped and reported
 * by CustomerCodeProblem. Names lose square brackets and are cut to fifty characters.
 */
#include "AccountRules.h"

#include <gtest/gtest.h>

TEST(AccountRules, CodeIsUpperCaseHexPaddedToTen) {
    struct Case {
        QString text, code, problem;
        bool changed;
    } cases[] = {
        {"00000012AB", "00000012AB", "", false},
        {"12ab", "00000012AB", "", true},
        {"", "0000000000", "", true},
        {"a1b", "0000000A1B", "", true},
        {"123456789012345", "1234567890", "has 15 digits", true},
        {"12G4", "0000000124", "holds \"G\"", true},
        {"1 2", "0000000012", "holds \" \"", true},
        {"[12]", "0000000012", "holds \"[\"", true},
    };
    for (const Case& c : cases) {
        // changed starts opposite to the expected value, so the check fails unless the call writes
        // it.
        bool changed = !c.changed;
        EXPECT_EQ(CleanCustomerCode(c.text, &changed), c.code) << c.text.toStdString();
        EXPECT_EQ(changed, c.changed) << c.text.toStdString();
        const QString problem = CustomerCodeProblem(c.text);
        if (c.problem.isEmpty())
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(c.problem)) << problem.toStdString();
    }
}

TEST(AccountRules, NameLosesBracketsAndIsCutToFifty) {
    bool changed = true;
    // Round brackets are kept and only square ones removed, with changed reporting whether
    // anything went.
    EXPECT_EQ(CleanCustomerName("Rossi (Mario)", &changed), "Rossi (Mario)");
    EXPECT_FALSE(changed);
    EXPECT_EQ(CleanCustomerName("Rossi [Mario]", &changed), "Rossi Mario");
    EXPECT_TRUE(changed);
    EXPECT_EQ(CleanCustomerName(QString(60, u'x'), &changed), QString(50, u'x'));
    EXPECT_TRUE(changed);
    bool cut = false;
    EXPECT_EQ(CutToCapacity("abcdef", 4, &cut), "abcd");
    EXPECT_TRUE(cut);
    // The same flag is reset to false when nothing is trimmed, so it is written both ways.
    EXPECT_EQ(CutToCapacity("abc", 4, &cut), "abc");
    EXPECT_FALSE(cut);
}
