/*
 * Keeps the wiring wizard's state consistent. The jumper position picks which block of the six
 * pictures may be shown, moving the jumper puts the picture into that block, and stepping wraps
 * within it. Each picture's row gives its resource name, description text and polarity, and a
 * picture out of range reads row 0. Applying writes the current picture's polarity into the chosen
 * input.
 */
#include "WiringWizardRules.h"

#include "OptionsRules.h"

namespace {
struct TWiring {
    const char* Name;
    int Description;
    bool High;
};
constexpr TWiring kWirings[WizardPictureCount] = {
    {"DaA", 182, false}, {"DaN", 183, true},     {"DaNC", 183, false},
    {"DaNO", 182, true}, {"DaOCNC", 185, false}, {"DaOCNO", 184, true},
};
constexpr int kFirstLower = 4;

int Valid(int picture) {
    return picture >= 0 && picture < WizardPictureCount ? picture : 0;
}
} // namespace

void WizardJumperUp(TWizardState& state) {
    state.JumperLower = false;
    if (state.Picture >= kFirstLower)
        state.Picture = 0;
}

void WizardJumperDown(TWizardState& state) {
    state.JumperLower = true;
    if (state.Picture < kFirstLower)
        state.Picture = kFirstLower;
}

void WizardNextPicture(TWizardState& state) {
    const int first = state.JumperLower ? kFirstLower : 0;
    const int count = state.JumperLower ? WizardPictureCount - kFirstLower : kFirstLower;
    // The picture is taken relative to its block's start before wrapping. In the lower block,
    // picture 5 gives 4 + (1 + 1) % 2 = 4.
    state.Picture = first + (state.Picture - first + 1) % count;
}

void WizardPreviousPicture(TWizardState& state) {
    const int first = state.JumperLower ? kFirstLower : 0;
    const int count = state.JumperLower ? WizardPictureCount - kFirstLower : kFirstLower;
    // Adding count before subtracting 1 keeps the left operand of % non-negative. In the upper
    // block, picture 0 gives (0 + 4 - 1) % 4 = 3.
    state.Picture = first + (state.Picture - first + count - 1) % count;
}

QString WizardPictureName(int picture) {
    return QString::fromLatin1(kWirings[Valid(picture)].Name);
}

QString WizardJumperPictureName(bool lower) {
    return lower ? QStringLiteral("JumperDown") : QStringLiteral("JumperUp");
}

int WizardDescriptionText(int picture) {
    return kWirings[Valid(picture)].Description;
}

bool WizardPolarityHigh(int picture) {
    return kWirings[Valid(picture)].High;
}

void WizardApply(TConfigImage& image, const TWizardState& state) {
    SetInputPolarity(image, state.Input, WizardPolarityHigh(state.Picture));
}
