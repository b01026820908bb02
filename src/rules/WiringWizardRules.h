#pragma once
// The wiring wizard's steps as plain functions: the jumper position, the wiring picture shown
// for it, its description text and the polarity the picture stands for.

#include "ConfigImage.h"

#include <QString>

struct TWizardState {
    int Input = 1;            // 1..4
    bool JumperLower = false; // the jumper starts in its upper position
    int Picture = 0;          // 0..3 belong to the upper position, 4..5 to the lower
};

constexpr int WizardPictureCount = 6;

void WizardJumperUp(TWizardState& state);
void WizardJumperDown(TWizardState& state);
void WizardNextPicture(TWizardState& state); // wraps within the jumper's pictures
void WizardPreviousPicture(TWizardState& state);

// Resource name of a wiring picture ("DaA" ... "DaOCNO") and of the jumper picture.
QString WizardPictureName(int picture);
QString WizardJumperPictureName(bool lower);
// Catalogue number of the description shown under the arrows.
int WizardDescriptionText(int picture);
// The polarity the picture stands for: true for high (bit set).
bool WizardPolarityHigh(int picture);
// OK: stores the picture's polarity into the input's bit of the inputs byte.
void WizardApply(TConfigImage& image, const TWizardState& state);
