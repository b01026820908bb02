/*
 * Drives the wiring wizard's state through sequences of arrow steps and checks the picture
 * reached, its description text number, its polarity and its picture name. Pictures 0..3 form one
 * row and 4..5 the other, and JumperLower marks the second row.
 */
#include "WiringWizardRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
enum Step { Up, Down, Left, Right };
} // namespace

TEST(WiringWizardRules, StepsWrapWithinTheJumpersPictures) {
    const struct {
        std::vector<Step> steps;
        int picture;
        int description;
        bool high;
    } cases[] = {
        {{}, 0, 182, false},
        {{Right}, 1, 183, true},
        {{Right, Right, Right, Right}, 0, 182, false},
        {{Left}, 3, 182, true},
        {{Left, Left}, 2, 183, false},
        {{Down}, 4, 185, false},
        {{Down, Right}, 5, 184, true},
        {{Down, Right, Right}, 4, 185, false},
        {{Down, Left}, 5, 184, true},
        {{Down, Right, Up}, 0, 182, false},
        {{Right, Right, Down, Up}, 0, 182, false},
        {{Right, Right, Up}, 2, 183, false},
        {{Down, Right, Down}, 5, 184, true},
    };
    for (const auto& c : cases) {
        TWizardState state;
        for (Step s : c.steps) {
            switch (s) {
            case Up:
                WizardJumperUp(state);
                break;
            case Down:
                WizardJumperDown(state);
                break;
            case Left:
                WizardPreviousPicture(state);
                break;
            case Right:
                WizardNextPicture(state);
                break;
            }
        }
        EXPECT_EQ(state.Picture, c.picture) << c.steps.size();
        // The jumper is lower exactly when the picture is in the second row.
        EXPECT_EQ(state.JumperLower, c.picture >= 4);
        EXPECT_EQ(WizardDescriptionText(state.Picture), c.description);
        EXPECT_EQ(WizardPolarityHigh(state.Picture), c.high);
    }
    const char* names[] = {"DaA", "DaN", "DaNC", "DaNO", "DaOCNC", "DaOCNO"};
    for (int p = 0; p < WizardPictureCount; ++p)
        EXPECT_EQ(WizardPictureName(p), names[p]);
}
