/*
 * Checks the message count and lengths each voice layout gives, and how elapsed playback
 * milliseconds turn into whole seconds.
 */
#include "VoiceMessagesRules.h"

#include <gtest/gtest.h>

TEST(VoiceMessageRules, LayoutsGiveTheirMessagesAndLengths) {
    struct Case {
        uint8_t layout;
        int count;
        int seconds[8];
    } cases[] = {
        {0, 2, {32, 32, 0, 0, 0, 0, 0, 0}},
        {1, 4, {16, 16, 16, 16, 0, 0, 0, 0}},
        {2, 5, {32, 8, 8, 8, 8, 0, 0, 0}},
        {3, 8, {8, 8, 8, 8, 8, 8, 8, 8}},
        {4, 2, {32, 32, 0, 0, 0, 0, 0, 0}}, // a damaged image
        {255, 2, {32, 32, 0, 0, 0, 0, 0, 0}},
    };
    // Layouts outside 0..3 fall back to layout 0's two 32-second messages.
    for (const Case& c : cases) {
        EXPECT_EQ(MessagesOfLayout(c.layout), c.count) << int(c.layout);
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(MessageSeconds(c.layout, n), c.seconds[n - 1]) << int(c.layout) << " message " << n;
    }
    // Messages are numbered from 1; 0 and numbers past 8 have no length.
    EXPECT_EQ(MessageSeconds(0, 0), 0);
    EXPECT_EQ(MessageSeconds(0, 9), 0);
    // Milliseconds are cut to whole seconds and held between 0 and the length given: 11999 gives
    // 11, and 60000 is capped at 12.
    EXPECT_EQ(ElapsedSeconds(11999, 12), 11);
    EXPECT_EQ(ElapsedSeconds(60000, 12), 12);
    EXPECT_EQ(ElapsedSeconds(-5000, 12), 0);
}
