#pragma once
// The one table of the configuration image's fields. Each field is written down here once: the
// section it belongs to, its key ("phonebook.3.number"), the bytes it stands on, the catalogue
// text of the caption the pages give it, and how its value reads (in English for the tool, in
// the chosen language for the console). The tool's show, diff and verify, the console's
// comparison, the history's summaries and the configuration sheet's flags all read it.
//
// The table covers every byte of the image exactly once; bytes nobody interprets are spare
// fields of their own, shown in hex.

#include "ConfigImage.h"

#include <QList>
#include <QString>
#include <optional>
#include <span>

class TCatalogue;

// A field as the tool prints it.
struct TImageField {
    QString Name;    // "phonebook.3.number", "options.word", "log.17" ...
    QString Value;   // numbers in decimal, codes as digits, flags by name, spare bytes in hex
    QString Meaning; // what the value stands for; may be empty
};

// The parts of the image, each named once.
enum class TSection { Phonebook, Codes, Outputs, Events, Options, Common, Account, Log };

struct TSectionInfo {
    TSection Id;
    const char* Key; // the first part of its fields' keys: "phonebook"
    int Text;        // catalogue text naming it ("Phonebook"); 0 where the console never names it
    int Offset, Size;
    // The workspace page named after it: its node in the page tree (the root is 0) and its
    // object name; 0 and null where the section has no page of its own.
    int Page = 0;
    const char* Form = nullptr;
};
inline constexpr TSectionInfo kSectionTable[] = {
    {TSection::Phonebook, "phonebook", 24, Image::AgendaOffset, Image::AgendaSize, 1, "frmAgenda"},
    {TSection::Codes, "codes", 161, Image::CodiciOffset, Image::CodiciSize},
    {TSection::Outputs, "outputs", 25, Image::UsciteOffset, Image::UsciteSize, 2, "frmUscite"},
    {TSection::Events, "events", 26, Image::EventiOffset, Image::EventiSize, 3, "frmEventi"},
    {TSection::Options, "options", 27, Image::OpzioniOffset, Image::OpzioniSize, 4, "frmOpzioni"},
    {TSection::Common, "common", 0, Image::ComuniOffset, Image::ComuniSize},
    {TSection::Account, "account", 145, Image::AccountsOffset, Image::AccountsSize},
    {TSection::Log, "log", 137, Image::LogOffset, Image::LogSize, 6, "frmLog"},
};
constexpr std::span<const TSectionInfo> Sections() {
    return kSectionTable;
}
constexpr const TSectionInfo& SectionInfo(TSection section) {
    for (const TSectionInfo& s : kSectionTable)
        if (s.Id == section)
            return s;
    return kSectionTable[0]; // every section is listed
}

// How the console names a field of a group, from the group's text and the field's caption.
enum class TNaming {
    Indexed, // "Phonebook 3, Number", "Outputs O1, Output settings"
    Event,   // "Events / Actions, Mains failure, Message 2": the event's own name in the middle
    Plain,   // "Options, Rings"
    Form,    // "Customer account, Name": the form's caption without its colon
};

struct TFieldAt;
using TDescribeFn = void (*)(const TConfigImage& image, const TFieldAt& at, const TCatalogue* texts,
                             QString& value, QString& meaning);
// The value as the pages show it; none where the pages do not show the field (the tool's value
// and meaning are shown then).
using TShowFn = std::optional<QString> (*)(const TConfigImage& image, const TFieldAt& at,
                                           const TCatalogue& texts, const TImageField& field);

struct TField {
    const char* Key;  // within the record: "number"; null where the record is one field ("log.17")
    int Offset, Size; // within the record
    int Caption;      // catalogue text of the caption the pages give it; 0: the console names it by its key
    int Part;         // the message number of message1..3 (named "Message 2"), else 0
    TDescribeFn Describe;
    TShowFn Show; // null: the tool's value and meaning
    // Bytes outside its own that change what the value means (the delay reads differently with
    // voice on line); -1 for none.
    int AlsoOffset = -1, AlsoSize = 0;
};

// Records First..Last of one shape, Stride bytes apart, the first at Offset. A group whose keys
// carry no index (Record null) is one record.
struct TFieldGroup {
    TSection Section;
    const char* Record; // the record's part of a key, %1 the index: "%1", "O%1", "message.%1"; null: none
    const char* Label;  // the record as the console names it, %1 the index: "%1", "O%1"
    int Text;           // catalogue text naming the group in the console
    TNaming Naming;
    int First, Last;
    int Offset, Stride;
    std::span<const TField> Fields;
};
std::span<const TFieldGroup> FieldGroups();

// One field of one record: where it stands in the image.
struct TFieldAt {
    const TFieldGroup* Group = nullptr;
    const TField* Field = nullptr;
    int Index = 0;  // the record's index (entry, output, event, message, log record)
    int Offset = 0; // of the field in the image
    int Size = 0;
    QString Key;
};

// Every field of the image in layout order.
const QList<TFieldAt>& AllFields();
// The field a key names; none for a key no field has.
std::optional<TFieldAt> FindField(const QString& key);
// The field's value and meaning in English, as the tool prints them. texts, when given, supplies
// the event names.
TImageField DescribeField(const TConfigImage& image, const TFieldAt& at, const TCatalogue* texts);

// A key's name: with texts, in the chosen language as the pages name the field ("Phonebook 2,
// Number"); without, or for a key the pages do not show, the key itself (as the tool prints it).
QString FieldName(const TCatalogue* texts, const QString& key);
// A field's value in image as the pages show it, in the chosen language ("Monostable, 30 sec.");
// a field the pages do not show keeps the tool's value, its meaning in brackets.
QString FieldShownValue(const TCatalogue& texts, const TConfigImage& image, const TImageField& field);

// The catalogue text of the caption the pages give a field of section ("number" of the
// phonebook: "Number"), for naming a change made in that field; 0 when the section has no such
// field.
int FieldCaptionText(TSection section, const QString& fieldKey);

// The catalogue text naming event record k: 1..15 an event ("Mains failure"), 16 the
// single-number selection.
constexpr int SingleNumberText = 430;
constexpr int EventNameText(int k) {
    return k == Image::EventRecordCount ? SingleNumberText : 57 + k;
}

// Every catalogue number the table names (sections, groups, captions, flags, event names).
QList<int> FieldTableTexts();

// The named bits of the bytes the pages show as ticks, with their English words and captions.
struct TFlagBit {
    int Bit;
    const char* English;
    int Caption;
};
// Options word: the boxes of the options page in bit order. Dial-tone check is the one box
// ticked when its bit is clear (the box reads "Disable dial-tone check").
std::span<const TFlagBit> OptionFlags();
const TFlagBit& OptionFlag(Image::OptionBit bit);
inline bool OptionSet(uint16_t word, Image::OptionBit bit) {
    return (word >> int(bit)) & 1u;
}
inline bool OptionTicked(uint16_t word, Image::OptionBit bit) {
    return bit == Image::OptDialToneCheck ? !OptionSet(word, bit) : OptionSet(word, bit);
}

// Output function: the conditions the output follows (bits 0..6), and its polarity (bit 7).
std::span<const TFlagBit> OutputFollowFlags();
inline bool OutputNormallyOpen(uint8_t function) {
    return (function >> int(Image::OutPolarity)) & 1u;
}
inline bool OutputFollows(uint8_t function, int bit) {
    return bit >= 0 && bit < 7 && ((function >> bit) & 1u);
}
constexpr int kNormallyOpenText = 886, kNormallyClosedText = 887;
// The outputs grid's captions beside the follow flags and the on_time field: the output's name,
// its polarity (function bit 7) and whether it is monostable (an ON time other than 0).
constexpr int kOutputNameText = 47, kOutputPolarityText = 48, kMonostableText = 56;

// Inputs byte: input i = 1..4 is high with bit i-1, its alarms blocked with bit i+3.
constexpr int kInputCount = 4;
inline bool InputHigh(uint8_t inputs, int i) {
    return i >= 1 && i <= kInputCount && ((inputs >> (i - 1)) & 1u);
}
inline bool InputBlocked(uint8_t inputs, int i) {
    return i >= 1 && i <= kInputCount && ((inputs >> (i + 3)) & 1u);
}
constexpr int kInputLowText = 891, kInputHighText = 892;
// How the inputs are captioned: by number and terminal, by polarity (low/high) and alarm block.
constexpr int kInputTerminalText = 116, kInputPolarityText = 117, kInputAlarmBlockText = 118;

// The words that name the options' values on the pages: when the messages start (after
// dialling, voice on line, a delay in seconds), the voice messages and their layout type.
constexpr int kDiallingText = 98, kDelayText = 107, kSecondsText = 44, kVoiceText = 35, kLayoutTypeText = 103;
