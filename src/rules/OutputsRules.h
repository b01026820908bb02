#pragma once
// The rules of the outputs grid as functions of the image: what each cell shows, which cells
// are grey, and what a double-click changes. Output o is 1 (O1) or 2 (O2).
//
// The rules keep these invariants for edits made on the page: remote control excludes every
// other function and the polarity; call in progress can be switched on only on a monostable
// output; making an output bistable clears call in progress; failed communication makes the
// output bistable and keeps it so.

#include "ConfigImage.h"

#include <QString>

namespace OutputsGrid {
enum Column {
    ColName = 0,
    ColPolarity = 1,
    ColPstnFault = 2,
    ColMainsFailure = 3,
    ColLowBattery = 4,
    ColCallInProgress = 5,
    ColListening = 6,
    ColFailedCommunication = 7,
    ColRemoteControl = 8,
    ColMonostable = 9,
    ColOnTime = 10,
    ColumnCount = 11
};
constexpr int OutputCount = 2;
constexpr int MinOnTime = 1, MaxOnTime = 240;
} // namespace OutputsGrid

// The output image list index a cell shows, or -1 for a cell without a picture.
int OutputCellIcon(const TConfigImage& image, int output, int column);
// True when the cell is filled grey (a function the output's other settings rule out).
bool OutputCellGreyed(const TConfigImage& image, int output, int column);
// The ON-time cell's text: the time in seconds, a space and the unit text.
QString OutputOnTimeText(const TConfigImage& image, int output, const QString& unit);
// Applies a double-click on a cell of output o; true when the image changed.
bool OutputDoubleClick(TConfigImage& image, int output, int column);
// Stores an ON time edited with the up-down control, kept within 1..240.
void SetOutputOnTimeClamped(TConfigImage& image, int output, int seconds);
