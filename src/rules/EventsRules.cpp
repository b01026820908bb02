/*
 * The events and actions page's rules, applied directly to the configuration image. LoadEventRow
 * fills a TEventRow for the grid, and ChooseMessage and the code cells edit it. CommitEventRow
 * writes the row back, using the item count from MessageItems to drop message numbers that are not
 * offered. The phone bits and the blocked-row check read and write the image without a row.
 */
#include "EventsRules.h"

#include "Helpers.h"
#include "MessageLayout.h"
#include "TextCodec.h"

namespace Events {

bool EventBlocked(const TConfigImage& image, int event) {
    if (event < 1 || event > 8)
        return false;
    // Pairs events with inputs: events 1 and 2 give input 1, and event 7 gives (7 + 1) / 2 = 4,
    // whose block bit is 3 + 4 = 7. Events above 8 never reach this line, so they are never
    // blocked.
    const int input = (event + 1) / 2;
    return TestBit(image.InputsByte(), 3 + input);
}

void TogglePhone(TConfigImage& image, int event, int bit) {
    if (event < 1 || event > Rows || bit < 0 || bit >= Phones)
        return;
    uint32_t numbers = image.EventNumbers(event);
    image.SetEventNumbers(event, SetBit32(numbers, bit, !TestBit(numbers, bit)));
}

// Inverts the bit in every grid row first. Then it updates the extra record at
// Image::EventRecordCount separately, so that record keeps at most one bit.
void TogglePhoneColumn(TConfigImage& image, int bit) {
    if (bit < 0 || bit >= Phones)
        return;
    for (int event = 1; event <= Rows; ++event)
        TogglePhone(image, event, bit);
    uint32_t single = image.EventNumbers(Image::EventRecordCount);
    // With single = 0b0100, a click on bit 2 clears it, leaving 0. A click on bit 0 replaces the
    // whole set with 0b0001, dropping bit 2.
    image.SetEventNumbers(Image::EventRecordCount,
                          TestBit(single, bit) ? SetBit32(single, bit, false) : 1u << bit);
}

int MessageCountForLayout(uint8_t layout) {
    return Image::IsMessageLayout(layout) ? Image::LayoutMessages(layout) : Image::MessageCount;
}

QStringList MessageItems(const TConfigImage& image) {
    // The empty first item puts message m at item index m. That index is what a row stores, with 0
    // meaning none.
    QStringList items{QString()};
    const int count = MessageCountForLayout(image.MessageLayout());
    for (int m = 1; m <= count; ++m)
        items << image.MessageDescription(m);
    return items;
}

QString PadContactId(const QString& text) {
    return PadRight(text.trimmed(), 3, '0');
}

QString PadSia(const QString& text) {
    return PadRight(text.trimmed(), 2, 'X');
}

QString MessageText(const TConfigImage& image, int message) {
    return message >= 1 && message <= Image::MessageCount ? image.MessageDescription(message) : QString();
}

// Leaves both Edited flags at their default of true, so a loaded row that is committed as it
// stands rewrites both code cells.
TEventRow LoadEventRow(const TConfigImage& image, int event) {
    TEventRow row;
    row.ContactId = image.EventContactId(event);
    row.Sia = FromAnsi(image.EventSia(event));
    for (int m = 0; m < Messages; ++m)
        row.Message[m] = image.EventMessage(event, m + 1);
    return row;
}

void CommitEventRow(TConfigImage& image, int event, const TEventRow& row, int itemCount) {
    if (event < 1 || event > Rows)
        return;
    for (int m = 0; m < Messages; ++m) {
        // itemCount counts the empty item. With a two-message layout it is 3, so a stored choice
        // of 3 or more is committed as 0.
        const int chosen = row.Message[m];
        image.SetEventMessage(event, m + 1, uint8_t(chosen > 0 && chosen < itemCount ? chosen : 0));
    }
    if (row.SiaEdited)
        image.SetEventSia(event, ToAnsi(PadSia(row.Sia).left(SiaLength)));
    if (!row.ContactIdEdited)
        return;
    const QString cid = PadContactId(row.ContactId);
    for (int i = 0; i < ContactIdLength; ++i) {
        const QChar ch = cid[i];
        uint8_t value = 0;
        if (ch >= '0' && ch <= '9')
            value = uint8_t(ch.unicode() - '0');
        else if (ch >= 'A' && ch <= 'F')
            value = uint8_t(ch.unicode() - 'A' + 10);
        // Each Contact-ID character takes one byte, starting 7 bytes into the event's record. For
        // example, "1A" is padded to "1A0" and stored as 1, 10, 0. Only upper-case "A".."F" are
        // matched here; any other character stores 0.
        image.at(TConfigImage::EventOffset(event) + 7)[i] = value;
    }
}

void ChooseMessage(TEventRow& row, int m, int item) {
    if (m < 0 || m >= Messages)
        return;
    row.Message[m] = item;
    // Keeps the choices contiguous: once a message is none, no later message can stay chosen.
    if (item == 0)
        for (int later = m + 1; later < Messages; ++later)
            row.Message[later] = 0;
}

RowShade RowShadeOf(int event, bool blocked) {
    // The order of the tests decides the shade. Blocked wins over everything, and event 15 is
    // tested before the odd-event cases, so it never falls into OddHigh.
    if (blocked)
        return RowShade::Blocked;
    if (event == 15)
        return RowShade::Last;
    if (event % 2 == 0)
        return RowShade::Even;
    if (event <= 7)
        return RowShade::OddLow;
    return RowShade::OddHigh;
}
} // namespace Events
