#pragma once
// The events and actions page's rules on the image, apart from its grid: blocked events,
// the phone bits, the header click, the message choices, the code cells and the commit of
// one event row, and which background each row has.

#include "ConfigImage.h"

#include <QString>
#include <QStringList>
#include <array>

namespace Events {
constexpr int Rows = Image::EventCount; // events 1..15; record 16 is never a grid row
constexpr int Phones = 8;               // phonebook entries 1..8, bits 0..7
constexpr int Messages = 3;

// Events 2i - 1 and 2i belong to input i (1..4) and are blocked while its alarm block bit
// (bit 3 + i of the inputs byte) is set.
bool EventBlocked(const TConfigImage& image, int event);

// Inverts bit of the event's numbers-to-call set (event 1..15, bit 0..7).
void TogglePhone(TConfigImage& image, int event, int bit);
// A click on the heading of a phone column: every event's bit is inverted; record 16, a
// selection of at most one number, loses the bit when it has it and otherwise holds that bit
// alone.
void TogglePhoneColumn(TConfigImage& image, int bit);

// How many voice messages the message layout byte offers: 2, 4, 5 or 8; a byte outside 0..3
// offers all eight, so that no stored choice is lost.
int MessageCountForLayout(uint8_t layout);
// The drop-down items: an empty first item, then the descriptions of the offered messages.
QStringList MessageItems(const TConfigImage& image);

// The code cells' lengths; what the user may type into them is the key rule of each
// (KeyRules::ContactIdDigit, KeyRules::SiaLetter).
constexpr int ContactIdLength = 3, SiaLength = 2;
// Leaving a code cell: trimmed and padded on the right, with "0" to three characters or with
// "X" to two.
QString PadContactId(const QString& text);
QString PadSia(const QString& text);

// What the grid shows for one event and what a commit stores. A message is the number of the
// chosen drop-down item (0 = none).
struct TEventRow {
    QString ContactId;
    QString Sia;
    std::array<int, Messages> Message{};
    // Whether the user edited each code cell; a commit stores only an edited code.
    bool ContactIdEdited = true, SiaEdited = true;
};
TEventRow LoadEventRow(const TConfigImage& image, int event);
// Stores the row; a message number the drop-down does not offer (itemCount items, the
// empty one included) becomes 0. An edited code cell is padded as when leaving it; a
// Contact-ID character stores its hexadecimal value ("0".."9", "A".."F"), any other
// character 0. A code cell that was not edited leaves its bytes as they are.
void CommitEventRow(TConfigImage& image, int event, const TEventRow& row, int itemCount);
// The description shown for a stored message number: empty for 0 and for numbers above 8.
QString MessageText(const TConfigImage& image, int message);
// Chooses item for message m (0..2); choosing the empty item empties the messages after it.
void ChooseMessage(TEventRow& row, int m, int item);

// The background of event row 1..15: a blocked row is grey in every column; event 15 has a
// shade of its own; the even events share one, the odd events 1..7 another and 9..13 a third.
// The page paints each shade in its colour.
enum class RowShade { Blocked, Last, Even, OddLow, OddHigh };
RowShade RowShadeOf(int event, bool blocked);
} // namespace Events
