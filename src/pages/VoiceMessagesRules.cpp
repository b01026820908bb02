/*
 * Looks up, for message layouts 0..3, how many messages each offers and every message's length in
 * seconds. Any other layout value reads as layout 0, and a message number outside 1..8 has length
 * 0.
 */
#include "VoiceMessagesRules.h"

#include <algorithm>

namespace {
// Seconds of messages 1..8 per layout.
constexpr int kLengths[4][8] = {
    {32, 32, 0, 0, 0, 0, 0, 0},
    {16, 16, 16, 16, 0, 0, 0, 0},
    {32, 8, 8, 8, 8, 0, 0, 0},
    {8, 8, 8, 8, 8, 8, 8, 8},
};

int Row(uint8_t layout) {
    return layout <= 3 ? layout : 0;
}
} // namespace

int MessagesOfLayout(uint8_t layout) {
    static constexpr int kCounts[4] = {2, 4, 5, 8};
    return kCounts[Row(layout)];
}

int MessageSeconds(uint8_t layout, int n) {
    return n >= 1 && n <= 8 ? kLengths[Row(layout)][n - 1] : 0;
}

QString MessageLabel(int n, const QString& description) {
    return (QStringLiteral(" #%1 ").arg(n) + description).left(24);
}

// Whole seconds, clamped to 0..maximum, with a negative maximum treated as 0; for example 12345 ms
// with maximum 8 gives 12, then 8.
int ElapsedSeconds(int64_t elapsedMs, int maximum) {
    return int(std::clamp<int64_t>(elapsedMs / 1000, 0, std::max(maximum, 0)));
}
