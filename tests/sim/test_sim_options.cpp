// The simulator's options, parsed in this process: values in every accepted form, faults in the
// order given (their dice are rolled in that order), and the reasons of a refused line.
#include "Options.h"

#include <gtest/gtest.h>

// The options mix separate and "=" forms. "--dup 0.25" counts as a fault and takes its place
// between drop and late, in command-line order.
TEST(SimOptions, ValuesInEveryFormAndFaultsInOrder) {
    TSimOptions o;
    QString error;
    ASSERT_TRUE(ParseOptions({"--fault", "drop=0.5", "--image=a.tv2", "--dup", "0.25", "-v", "--fault=late",
                              "--seed", "0x10", "--nak-block", "3-7", "--dup-gap-ms", "10-20"},
                             o, error))
        << error.toStdString();
    ASSERT_EQ(o.Faults.size(), 3u);
    EXPECT_EQ(o.Faults[0].Kind, FaultKind::Drop);
    EXPECT_DOUBLE_EQ(o.Faults[0].Probability, 0.5);
    EXPECT_EQ(o.Faults[1].Kind, FaultKind::Dup);
    EXPECT_EQ(o.Faults[2].Kind, FaultKind::Late);
    EXPECT_EQ(o.ImageFile, "a.tv2");
    EXPECT_TRUE(o.Verbose);
    // "0x10" is read as hexadecimal, giving 16.
    EXPECT_EQ(o.Seed, 16u);
    // The value "3-7" splits into block 3 and page 7.
    EXPECT_EQ(o.NakBlock, 3);
    EXPECT_EQ(o.NakPage, 7);
    // The range "10-20" splits the same way, into the minimum and maximum gap.
    EXPECT_EQ(o.DupGapMinMs, 10);
    EXPECT_EQ(o.DupGapMaxMs, 20);
}

// Each line must be refused with exactly this text; the whole message is compared, so any change
// in wording fails here.
TEST(SimOptions, RefusedLinesSayWhy) {
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--pace=1"}, "--pace takes no value"},
        {{"--seed"}, "--seed needs a value"},
        {{"--latency", "soon"}, "--latency: \"soon\" is not a whole number 0..60000"},
        {{"--log-next", "256"}, "--log-next: \"256\" is not a whole number 0..255"},
        {{"--dump", ""}, "--dump needs a file name"},
        {{"--silent-block", "8-1"}, "--silent-block: \"8-1\" is not BLOCK-PAGE (block 0..7, page 0..31)"},
        {{"--fault", "drop=1.5"}, "fault drop: \"1.5\" is not a probability 0..1, \"always\" or \"once\""},
    };
    // Fresh options and a fresh error string for each case, so nothing carries over from the line
    // before.
    for (const auto& c : cases) {
        TSimOptions o;
        QString error;
        EXPECT_FALSE(ParseOptions(c.args, o, error)) << c.args.join(' ').toStdString();
        EXPECT_EQ(error, c.error) << c.args.join(' ').toStdString();
    }
}
