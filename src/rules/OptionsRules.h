#pragma once
// The rules of the options page as functions of the image and plain values: what the
// controls load, what a commit stores, the access-code and message-description texts, the
// message layouts and the inputs byte.

#include "ConfigImage.h"

#include <QString>
#include <array>

// What the controls of the options page hold, as plain values.
struct TOptionsFields {
    enum class Start { Selezione, VoceInLinea, Ritardo };

    bool DisContToni = false, SelImpulsi = false, TonoPSTN = false, ConfermaEsito = false, SaltoRisp = false,
         ChiamaTuttiVOX = false, ChiamaTuttiTLV = false, VivaVoce = false;
    Start MessageStart = Start::Selezione;
    int Ritardo = 0; // the delay spin edit; not 0 only while Ritardo is selected
    int Ripetizioni = 1, Squilli = 1, Tentativi = 1;
    int Durata = 0; // layout item 0..3; -1 when the image holds no valid layout
    std::array<QString, Image::MessageCount> Descriptions;
    QString Installer, User;

    // Which values the user changed since the controls were loaded. A commit stores only
    // those; a value nobody touched keeps its bytes, whatever its control shows (a spin edit
    // shows a stored value outside its range at the nearest limit). Every value by default.
    bool InstallerEdited = true, UserEdited = true, StartEdited = true, RipetizioniEdited = true,
         SquilliEdited = true, TentativiEdited = true;
    std::array<bool, Image::MessageCount> DescriptionEdited{true, true, true, true, true, true, true, true};
};

namespace OptionsLimits {
constexpr int MaxDelay = 99;
constexpr int MinCount = 1, MaxCount = 9; // repetitions, rings, call attempts
constexpr int CodeLength = 6, CodeMinLength = 4;
} // namespace OptionsLimits

// The controls' values for an image; spin values are kept within their limits.
TOptionsFields LoadOptionsFields(const TConfigImage& image);
// Stores the fields: codes, options word (bits 9..15 kept), message start, counts, layout and
// the eight descriptions, each only when edited (the switches and the layout always: they
// show exactly what is stored). A stored delay other than 0 clears bit 3 even when the message
// start was not edited, as the delay takes precedence.
void CommitOptionsFields(TConfigImage& image, const TOptionsFields& fields);

// Marks as edited exactly the descriptions in fields that differ from those the image holds,
// so that a commit rewrites only a description the user changed and a description left as
// it was keeps its bytes, padding and any byte the grid cannot show included.
void MarkChangedDescriptions(const TConfigImage& image, TOptionsFields& fields);

// The delay spin edit's value after a message-start radio button was selected.
int DelayForStart(TOptionsFields::Start start, uint8_t storedDelay);

// Access codes: the digits of the bytes below 10, in order.
QString CodeDigitsText(const uint8_t* bytes);
// Stores a code text: padded with 0xFF to 6 places, a digit stores its value and any other
// character 0xFF.
void StoreCodeText(uint8_t* bytes, const QString& text);
// A code field that loses the focus is padded with "0" to at least 4 digits.
QString PadCodeText(const QString& text);

// A message description as the grid and the image hold it: characters that Windows-1252
// cannot hold become "?", and at most 20 characters are kept.
QString CleanDescription(const QString& text);
// The description a commit stores: cleaned, padded with spaces and cut to exactly 20.
QString CommitDescription(const QString& text);

// The message rows of a layout: how many are shown and each one's length in seconds.
struct TMessageLayout {
    int Rows = 0;
    std::array<int, Image::MessageCount> Seconds{};
};
TMessageLayout MessageLayoutOf(int item);

// The inputs byte: polarity of input n (1..4) in bit n-1, alarm block in bit n+3.
bool InputPolarityHigh(const TConfigImage& image, int input);
bool InputAlarmBlocked(const TConfigImage& image, int input);
void ToggleInputPolarity(TConfigImage& image, int input);
void ToggleInputAlarmBlock(TConfigImage& image, int input);
void SetInputPolarity(TConfigImage& image, int input, bool high);
