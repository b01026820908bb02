/*
 * Turns the shades and entry kinds that the events and phonebook rules decide into colours;
 * RowColour and RowStyle ask those rules first, then look the colour up here.
 */
#include "RowColours.h"

namespace Events {
QColor ShadeColour(RowShade shade) {
    switch (shade) {
    case RowShade::Blocked:
        return BlockedColour;
    case RowShade::Last:
        return QColor(255, 192, 185);
    case RowShade::Even:
        return QColor(230, 255, 215);
    case RowShade::OddLow:
        return QColor(255, 220, 215);
    case RowShade::OddHigh:
        // OddHigh, or any value outside the cases above, falls through to the pale yellow after
        // the switch.
        break;
    }
    return QColor(255, 243, 203);
}

QColor RowColour(int event, bool blocked) {
    return ShadeColour(RowShadeOf(event, blocked));
}
} // namespace Events

namespace Phonebook {
TRowStyle RowStyle(uint8_t type) {
    switch (EntryKindOf(type)) {
    case EntryKind::None:
        return {NoneColour, false};
    case EntryKind::Voice:
        return {VoiceColour, true};
    case EntryKind::Monitoring:
        // Monitoring, or any other kind, falls through to bold green.
        break;
    }
    return {MonitoringColour, true};
}
} // namespace Phonebook
