#pragma once
// The colours the events grid and the phonebook list paint their rows in, for the shades and
// kinds of entry their rules decide.

#include "EventsRules.h"
#include "PhonebookRules.h"

#include <QColor>

namespace Events {
inline const QColor FixedColour(215, 215, 215), BlockedColour(192, 192, 192);
QColor ShadeColour(RowShade shade);
// The background of event row 1..15 (blocked rows grey in every column).
QColor RowColour(int event, bool blocked);
} // namespace Events

namespace Phonebook {
// The colours of the three kinds of entry, also the legend's.
inline const QColor NoneColour(65, 65, 65), VoiceColour(0, 0, 128), MonitoringColour(0, 128, 0);
struct TRowStyle {
    QColor Colour;
    bool Bold = false;
};
// The style of a row whose entry has this type: no entry regular in grey, a voice entry bold
// navy, a monitoring entry bold green.
TRowStyle RowStyle(uint8_t type);
} // namespace Phonebook
