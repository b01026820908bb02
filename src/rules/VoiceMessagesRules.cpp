/*
 * Answers the voice messages page's layout questions from the layout tables, after turning any
 * value that is no layout into layout 0.
 */
#include "VoiceMessagesRules.h"

#include "MessageLayout.h"

#include <algorithm>

namespace {
// A value that is no layout offers what layout 0 offers.
uint8_t Known(uint8_t layout) {
    return Image::IsMessageLayout(layout) ? layout : 0;
}
} // namespace

int MessagesOfLayout(uint8_t layout) {
    return Image::LayoutMessages(Known(layout));
}

int MessageSeconds(uint8_t layout, int n) {
    return Image::LayoutSeconds(Known(layout), n);
}

QString MessageLabel(int n, const QString& description) {
    return (QStringLiteral(" #%1 ").arg(n) + description).left(24);
}

int ElapsedSeconds(int64_t elapsedMs, int maximum) {
    // Whole seconds by truncation, so 2999 ms shows 2. The upper bound is raised to 0 so that
    // clamp's low bound never exceeds its high one.
    return int(std::clamp<int64_t>(elapsedMs / 1000, 0, std::max(maximum, 0)));
}
