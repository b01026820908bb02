#pragma once
// How a message layout (image byte MessageLayoutOffset, 0..3) divides the device's recording
// time between the voice messages: how many there are and how long each one is. A value above
// 3 is no layout; each reader decides what it shows for one.

#include "ConfigImage.h"

#include <cstdint>

namespace Image {
constexpr int LayoutCount = 4;

constexpr bool IsMessageLayout(uint8_t layout) {
    return layout < LayoutCount;
}

// The messages of a layout: 2, 4, 5 or 8; 0 for a value that is no layout.
constexpr int LayoutMessages(uint8_t layout) {
    constexpr int counts[LayoutCount] = {2, 4, 5, 8};
    return IsMessageLayout(layout) ? counts[layout] : 0;
}

// The length in seconds of message n (1..8) under a layout; 0 for a message the layout does
// not hold and for a value that is no layout.
constexpr int LayoutSeconds(uint8_t layout, int n) {
    constexpr int seconds[LayoutCount][MessageCount] = {
        {32, 32, 0, 0, 0, 0, 0, 0},
        {16, 16, 16, 16, 0, 0, 0, 0},
        {32, 8, 8, 8, 8, 0, 0, 0},
        {8, 8, 8, 8, 8, 8, 8, 8},
    };
    return IsMessageLayout(layout) && n >= 1 && n <= MessageCount ? seconds[layout][n - 1] : 0;
}
} // namespace Image
