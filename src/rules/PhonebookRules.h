#pragma once
// The phonebook page's rules on the image, apart from its widgets: what the edit fields show
// for a selection of entries, what a commit stores, the customer code rule of the protocols,
// the number filter and the kind of entry each type shows as.

#include "ConfigImage.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace Phonebook {
// Entries 1..8 are shown and edited; the other entries of the image are only transferred.
constexpr int Rows = 8;
constexpr int NumberLength = 20;
constexpr int CodeLength = 5, OtherProtocolCodeLength = 4;
inline constexpr char EmptyCode[] = "00000";
// The protocol list; the protocol of a monitoring entry is its type - 2.
constexpr int ProtocolCount = 8, CesaProtocol = 1;
QStringList ProtocolNames();
// Items of the type radio group; NoItem shows none selected.
constexpr int NoItem = -1, ItemNone = 0, ItemVoice = 1, ItemMonitoring = 2;

// What the fields show or hold, and which of them the user edited since they were loaded. A
// commit stores only edited values, so that a value the selected entries do not share (shown
// empty) survives; an edited field that was emptied erases the value. NoItem for the type or
// the protocol leaves the type as it is.
struct TFields {
    QString Description;
    QString Number;
    QString CustomerCode;
    int TypeItem = NoItem;
    int Protocol = NoItem;
    bool DescriptionEdited = false, NumberEdited = false, CodeEdited = false, TypeEdited = false;
};

// The texts of a selected list row: the list may already show typed text not yet committed.
struct TRowTexts {
    int Entry = 1;
    QString Description;
    QString Number;
};

bool IsMonitoring(uint8_t type);

// The fields for the selected rows (first row first): a value on which the rows differ is
// shown empty; differing types show no item, unless every row is a monitoring entry, which
// shows the monitoring item with no protocol. An empty selection shows empty fields.
TFields LoadFields(const TConfigImage& image, const std::vector<TRowTexts>& selected);

// Stores the edited fields into each of the entries (1..8). The description keeps its first
// 50 characters, the code its first five; an emptied number becomes 20 bytes 0xFF (no digit),
// an emptied code five "0" characters, as in a new image.
void CommitFields(TConfigImage& image, const std::vector<int>& entries, const TFields& fields);

// The five stored code bytes as text: up to the first 0 byte.
QString CustomerCodeText(const TConfigImage& image, int entry);

// The customer code after choosing a protocol, and the code's new maximum length: CESA pads
// with "0" to five characters; any other protocol pads with spaces to four and keeps four.
struct TCodeRule {
    QString Code;
    int MaxLength = CodeLength;
};
TCodeRule CodeForProtocol(const QString& code, int protocol);

// How the list and its legend show an entry's type: 0 as no entry, 1 as a voice entry, any
// other value as a monitoring entry. The page gives each kind its colour and weight.
enum class EntryKind { None, Voice, Monitoring };
EntryKind EntryKindOf(uint8_t type);
} // namespace Phonebook
