#pragma once
// The pictures of the output image list by index. Which picture a grid cell shows is a rule of
// its page; the pages draw the pictures (PageIcons).

namespace OutputPictures {
enum Index {
    NormallyOpen = 0,
    NormallyClosed = 1,
    LampOn = 2,
    LampOff = 3,
    PolarityLow = 4,
    PolarityHigh = 5,
    CheckMark = 6,
    Blank = 7,
    OutputCount = 8
};
} // namespace OutputPictures
