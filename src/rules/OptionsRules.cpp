/*
 * Translates between the image and the options page's plain values. LoadOptionsFields reads the
 * options word, the message bytes, the descriptions and the codes, clamping spin values. The page
 * edits the fields, and MarkChangedDescriptions sets the description flags. CommitOptionsFields
 * then writes back the switches and the layout, and each remaining value only when its flag is
 * set. The inputs-byte helpers read and change polarity and alarm-block bits in place.
 */
#include "OptionsRules.h"

#include "Helpers.h"
#include "MessageLayout.h"
#include "TextCodec.h"

#include <algorithm>

using namespace OptionsLimits;

namespace {
int Clamp(int value, int low, int high) {
    return std::clamp(value, low, high);
}

bool ValidInput(int input) {
    return input >= 1 && input <= 4;
}

// Reads the inputs byte, flips one bit and writes the whole byte back, so the other inputs' bits
// are kept.
void ToggleInputBit(TConfigImage& image, int bit) {
    uint8_t inputs = image.InputsByte();
    SetBit8(inputs, bit, !TestBit(inputs, bit));
    image.SetByte(Image::InputsOffset, inputs);
}
} // namespace

int DelayForStart(TOptionsFields::Start start, uint8_t storedDelay) {
    // Selecting Ritardo shows the stored delay within 1..MaxDelay: a stored 0 shows as 1 and a
    // stored 150 as 99. Any other start shows 0.
    return start == TOptionsFields::Start::Ritardo ? Clamp(storedDelay, 1, MaxDelay) : 0;
}

TOptionsFields LoadOptionsFields(const TConfigImage& image) {
    TOptionsFields f;
    const uint16_t word = image.OptionsWord();
    // The stored bit turns the dial-tone check on, so the field holds its inverse; the commit
    // inverts it again.
    f.DisContToni = !TestBit(word, Image::OptDialToneCheck);
    f.SelImpulsi = TestBit(word, Image::OptPulseDialling);
    f.TonoPSTN = TestBit(word, Image::OptToneOnPstnFailure);
    f.ConfermaEsito = TestBit(word, Image::OptCallConfirmation);
    f.SaltoRisp = TestBit(word, Image::OptAnsweringMachineSkip);
    f.ChiamaTuttiVOX = TestBit(word, Image::OptCallAllVoice);
    f.ChiamaTuttiTLV = TestBit(word, Image::OptCallAllCentre);
    f.VivaVoce = TestBit(word, Image::OptHandsFree);
    const uint8_t delay = image.MessageDelay();
    // A nonzero delay decides the start even when the voice-on-line bit is also set; only with
    // delay 0 does that bit choose between the other two.
    f.MessageStart = delay != 0                             ? TOptionsFields::Start::Ritardo
                     : TestBit(word, Image::OptVoiceOnLine) ? TOptionsFields::Start::VoceInLinea
                                                            : TOptionsFields::Start::Selezione;
    f.Ritardo = Clamp(delay, 0, MaxDelay);
    f.Ripetizioni = Clamp(image.MessageRepetitions(), MinCount, MaxCount);
    f.Squilli = Clamp(image.Rings(), MinCount, MaxCount);
    f.Tentativi = Clamp(image.CallAttempts(), MinCount, MaxCount);
    // -1 tells the commit not to overwrite a layout byte it does not recognise.
    f.Durata = Image::IsMessageLayout(image.MessageLayout()) ? image.MessageLayout() : -1;
    for (int n = 1; n <= Image::MessageCount; ++n)
        f.Descriptions[n - 1] = image.MessageDescription(n);
    f.Installer = CodeDigitsText(image.at(Image::InstallerCodeOffset));
    f.User = CodeDigitsText(image.at(Image::UserCodeOffset));
    return f;
}

void CommitOptionsFields(TConfigImage& image, const TOptionsFields& f) {
    if (f.InstallerEdited)
        StoreCodeText(image.at(Image::InstallerCodeOffset), f.Installer);
    if (f.UserEdited)
        StoreCodeText(image.at(Image::UserCodeOffset), f.User);

    uint16_t word = image.OptionsWord();
    SetBit16(word, Image::OptDialToneCheck, !f.DisContToni);
    SetBit16(word, Image::OptPulseDialling, f.SelImpulsi);
    SetBit16(word, Image::OptToneOnPstnFailure, f.TonoPSTN);
    SetBit16(word, Image::OptCallConfirmation, f.ConfermaEsito);
    SetBit16(word, Image::OptAnsweringMachineSkip, f.SaltoRisp);
    SetBit16(word, Image::OptCallAllVoice, f.ChiamaTuttiVOX);
    SetBit16(word, Image::OptCallAllCentre, f.ChiamaTuttiTLV);
    SetBit16(word, Image::OptHandsFree, f.VivaVoce);
    // If the start was not edited, the delay byte is kept and only the voice-on-line bit is
    // cleared when a delay is stored. If it was edited, a nonzero Ritardo stores the delay with
    // the bit cleared. Otherwise the delay becomes 0 and the bit follows the radio choice.
    if (!f.StartEdited) {
        if (image.MessageDelay() != 0)
            SetBit16(word, Image::OptVoiceOnLine, false);
    } else if (f.Ritardo != 0) {
        SetBit16(word, Image::OptVoiceOnLine, false);
        image.SetByte(Image::MessageDelayOffset, uint8_t(Clamp(f.Ritardo, 0, MaxDelay)));
    } else {
        SetBit16(word, Image::OptVoiceOnLine, f.MessageStart == TOptionsFields::Start::VoceInLinea);
        image.SetByte(Image::MessageDelayOffset, 0);
    }
    // The word is written once, after every bit change above, so a partial set of changes is never
    // stored.
    image.SetOptionsWord(word);

    if (f.TentativiEdited)
        image.SetByte(Image::CallAttemptsOffset, uint8_t(Clamp(f.Tentativi, MinCount, MaxCount)));
    if (f.RipetizioniEdited)
        image.SetByte(Image::RepetitionsOffset, uint8_t(Clamp(f.Ripetizioni, MinCount, MaxCount)));
    if (f.Durata >= 0 && f.Durata < Image::LayoutCount) // an unknown stored layout is left as it is
        image.SetByte(Image::MessageLayoutOffset, uint8_t(f.Durata));
    if (f.SquilliEdited)
        image.SetByte(Image::RingsOffset, uint8_t(Clamp(f.Squilli, MinCount, MaxCount)));
    for (int n = 1; n <= Image::MessageCount; ++n)
        if (f.DescriptionEdited[n - 1])
            image.SetMessageDescription(n, CommitDescription(f.Descriptions[n - 1]));
}

void MarkChangedDescriptions(const TConfigImage& image, TOptionsFields& fields) {
    for (int n = 1; n <= Image::MessageCount; ++n)
        fields.DescriptionEdited[n - 1] = fields.Descriptions[n - 1] != image.MessageDescription(n);
}

QString CodeDigitsText(const uint8_t* bytes) {
    // Skips the 0xFF filler and any byte of 10 or more. For example, {1, 2, 3, 4, 0xFF, 0xFF}
    // reads as "1234".
    QString text;
    for (int i = 0; i < CodeLength; ++i)
        if (bytes[i] < 10)
            text.append(QChar('0' + bytes[i]));
    return text;
}

void StoreCodeText(uint8_t* bytes, const QString& text) {
    for (int i = 0; i < CodeLength; ++i) {
        // Positions past the end of the text become 0xFF, and characters beyond the sixth are
        // ignored. For example, "12a4" stores 1, 2, 0xFF, 4, 0xFF, 0xFF.
        const QChar c = i < text.size() ? text[i] : QChar(0xFF);
        bytes[i] = c >= QChar('0') && c <= QChar('9') ? uint8_t(c.unicode() - '0') : uint8_t(0xFF);
    }
}

QString PadCodeText(const QString& text) {
    return PadRight(text, CodeMinLength, '0');
}

QString CleanDescription(const QString& text) {
    QString clean;
    // Whole code points, so that a character outside the 16-bit range is one "?", not two.
    for (char32_t u : text.toUcs4()) {
        // The limit is checked before each append, so the result never exceeds the capacity,
        // whatever the input length.
        if (clean.size() == Image::MessageDescriptionCapacity)
            break;
        const QString one = QString::fromUcs4(&u, 1);
        // A character is kept only if the round trip through ToAnsi and FromAnsi gives it back
        // unchanged.
        clean.append(u <= 0xFFFF && FromAnsi(ToAnsi(one)) == one ? one : QStringLiteral("?"));
    }
    return clean;
}

QString CommitDescription(const QString& text) {
    // Cleaning already caps the length, so the pad brings the text exactly to the capacity and
    // left() only makes sure of it.
    return PadRight(CleanDescription(text), Image::MessageDescriptionCapacity, ' ')
        .left(Image::MessageDescriptionCapacity);
}

TMessageLayout MessageLayoutOf(int item) {
    TMessageLayout layout;
    // An unknown item gives zero rows and all lengths 0, so no message row is shown.
    if (item < 0 || item >= Image::LayoutCount)
        return layout;
    layout.Rows = Image::LayoutMessages(uint8_t(item));
    for (int n = 1; n <= Image::MessageCount; ++n)
        layout.Seconds[n - 1] = Image::LayoutSeconds(uint8_t(item), n);
    return layout;
}

bool InputPolarityHigh(const TConfigImage& image, int input) {
    return ValidInput(input) && TestBit(image.InputsByte(), input - 1);
}

bool InputAlarmBlocked(const TConfigImage& image, int input) {
    return ValidInput(input) && TestBit(image.InputsByte(), input + 3);
}

void ToggleInputPolarity(TConfigImage& image, int input) {
    if (ValidInput(input))
        ToggleInputBit(image, input - 1);
}

void ToggleInputAlarmBlock(TConfigImage& image, int input) {
    if (ValidInput(input))
        ToggleInputBit(image, input + 3);
}

void SetInputPolarity(TConfigImage& image, int input, bool high) {
    // Sets the bit to a given value instead of inverting it, so repeating the call changes
    // nothing.
    if (!ValidInput(input))
        return;
    uint8_t inputs = image.InputsByte();
    SetBit8(inputs, input - 1, high);
    image.SetByte(Image::InputsOffset, inputs);
}
