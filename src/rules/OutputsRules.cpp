/*
 * Derives each outputs-grid cell's picture and grey state from the output's function byte and ON
 * time. OutputDoubleClick applies a click's changes to those two values and reports whether either
 * changed. The picture and grey rules read the same bits the click rules write, so the grid can be
 * redrawn from the image after each click.
 */
#include "OutputsRules.h"

#include "Helpers.h"
#include "OutputPictures.h"

#include <algorithm>

using namespace OutputsGrid;

namespace {
// The function bit a lamp column shows; -1 for the other columns.
int LampBit(int column) {
    // The lamp columns' bits follow the column order: ColPstnFault is bit 0 and ColRemoteControl
    // is bit 6.
    return column >= ColPstnFault && column <= ColRemoteControl ? column - ColPstnFault : -1;
}

bool ValidCell(int output, int column) {
    return output >= 1 && output <= OutputCount && column >= 0 && column < ColumnCount;
}
} // namespace

int OutputCellIcon(const TConfigImage& image, int output, int column) {
    if (!ValidCell(output, column))
        return -1;
    const uint8_t function = image.OutputFunction(output);
    if (column == ColPolarity)
        return TestBit(function, Image::OutPolarity) ? OutputPictures::NormallyOpen
                                                     : OutputPictures::NormallyClosed;
    if (const int bit = LampBit(column); bit >= 0)
        return TestBit(function, bit) ? OutputPictures::LampOn : OutputPictures::LampOff;
    if (column == ColMonostable)
        return image.OutputOnTime(output) != 0 ? OutputPictures::CheckMark : -1;
    return -1;
}

bool OutputCellGreyed(const TConfigImage& image, int output, int column) {
    if (!ValidCell(output, column))
        return false;
    const uint8_t function = image.OutputFunction(output);
    // A remote-only output greys columns from polarity to failed communication, but not its own
    // remote-control column.
    if (column >= ColPolarity && column <= ColFailedCommunication && TestBit(function, Image::OutRemoteOnly))
        return true;
    if ((column == ColMonostable || column == ColOnTime) && TestBit(function, Image::OutFailedCommunication))
        return true;
    return column == ColOnTime && image.OutputOnTime(output) == 0;
}

QString OutputOnTimeText(const TConfigImage& image, int output, const QString& unit) {
    return QString::number(image.OutputOnTime(output)) + ' ' + unit;
}

bool OutputDoubleClick(TConfigImage& image, int output, int column) {
    if (!ValidCell(output, column))
        return false;
    uint8_t function = image.OutputFunction(output);
    const uint8_t onTime = image.OutputOnTime(output);
    const uint8_t oldFunction = function;
    const uint8_t oldOnTime = onTime;
    // The remote-control column lies outside this range, so a remote-only output can still be
    // switched back off there.
    if (column >= ColPolarity && column <= ColFailedCommunication && TestBit(function, Image::OutRemoteOnly))
        return false;
    switch (column) {
    case ColPolarity:
        SetBit8(function, Image::OutPolarity, !TestBit(function, Image::OutPolarity));
        break;
    case ColCallInProgress:
        // Call in progress changes only on a monostable output; a click on a bistable one returns
        // false.
        if (onTime != 0)
            SetBit8(function, Image::OutCallInProgress, !TestBit(function, Image::OutCallInProgress));
        break;
    case ColFailedCommunication:
        SetBit8(function, Image::OutFailedCommunication, !TestBit(function, Image::OutFailedCommunication));
        if (TestBit(function, Image::OutFailedCommunication))
            image.SetOutputOnTime(output, 0);
        break;
    case ColRemoteControl:
        SetBit8(function, Image::OutRemoteOnly, !TestBit(function, Image::OutRemoteOnly));
        if (TestBit(function, Image::OutRemoteOnly))
            function = uint8_t(1u << Image::OutRemoteOnly);
        break;
    case ColMonostable:
        // An output that reports failed communication stays bistable (its cells are grey).
        if (TestBit(function, Image::OutFailedCommunication))
            return false;
        if (onTime == 0) {
            image.SetOutputOnTime(output, 1);
        } else {
            image.SetOutputOnTime(output, 0);
            SetBit8(function, Image::OutCallInProgress, false);
        }
        break;
    default:
        if (const int bit = LampBit(column); bit >= 0)
            SetBit8(function, bit, !TestBit(function, bit));
        break;
    }
    image.SetOutputFunction(output, function);
    // Compares both values with their state before the click, because some cases change only the
    // ON time.
    return function != oldFunction || image.OutputOnTime(output) != oldOnTime;
}

void SetOutputOnTimeClamped(TConfigImage& image, int output, int seconds) {
    if (output < 1 || output > OutputCount)
        return;
    // Keeps any value within 1..240: 0 stores 1 and 300 stores 240. An output outside 1..2 is
    // ignored.
    image.SetOutputOnTime(output, uint8_t(std::clamp(seconds, MinOnTime, MaxOnTime)));
}
