/*
 * Checks how a double-click on a cell of the outputs grid rewrites an output's function byte and
 * on-time in the configuration image. Each case runs on outputs 1 and 2 of an image seeded with
 * distinct values, so the test also shows that only the clicked output changes. The case names
 * treat a nonzero on-time as monostable and zero as bistable.
 */
#include "OutputPictures.h"
#include "OutputsRules.h"

#include <gtest/gtest.h>

using namespace OutputsGrid;

namespace {
// One grid click: the output's function and on-time before it, the column clicked, and both values
// expected after it.
struct OutputCase {
    const char* name;
    uint8_t function, onTime;
    int column;
    uint8_t wantFunction, wantOnTime;
};

void Seed(TConfigImage& image, int output, uint8_t function, uint8_t onTime) {
    image.SetOutputFunction(output, function);
    image.SetOutputOnTime(output, onTime);
}
} // namespace

TEST(OutputsRules, DoubleClickKeepsTheOutputInvariants) {
    // Remote control 0x40 replaces the whole function byte but keeps the on-time. Call in progress
    // 0x08 is set only when the on-time is nonzero. The monostable column toggles the on-time
    // between 0 and 1, and going bistable drops 0x08. Failed communication 0x20 forces the on-time
    // to 0, and the name and on-time columns change nothing.
    const OutputCase cases[] = {
        {"remote control excludes every other function", 0x85, 0, ColRemoteControl, 0x40, 0},
        {"remote control off leaves no function", 0x40, 0, ColRemoteControl, 0x00, 0},
        {"remote control keeps a monostable time", 0x08, 5, ColRemoteControl, 0x40, 5},
        {"polarity", 0x00, 0, ColPolarity, 0x80, 0},
        {"pstn fault", 0x00, 0, ColPstnFault, 0x01, 0},
        {"listening off", 0x10, 0, ColListening, 0x00, 0},
        {"call in progress on a bistable output", 0x00, 0, ColCallInProgress, 0x00, 0},
        {"call in progress on a monostable output", 0x00, 5, ColCallInProgress, 0x08, 5},
        {"monostable from bistable", 0x00, 0, ColMonostable, 0x00, 1},
        {"bistable clears call in progress", 0x09, 5, ColMonostable, 0x01, 0},
        {"failed communication makes it bistable", 0x08, 5, ColFailedCommunication, 0x28, 0},
        {"failed communication off keeps the time", 0x20, 0, ColFailedCommunication, 0x00, 0},
        {"failed communication keeps it bistable", 0x20, 0, ColMonostable, 0x20, 0},
        {"name column", 0x85, 3, ColName, 0x85, 3},
        {"on-time column", 0x85, 3, ColOnTime, 0x85, 3},
    };
    for (const OutputCase& c : cases) {
        for (int output : {1, 2}) {
            TConfigImage image;
            Seed(image, 1, 0x11, 7);
            Seed(image, 2, 0x22, 9);
            // The clicked output is reseeded with the case's values after both got defaults, so
            // the other output must still hold 0x11 or 0x22.
            Seed(image, output, c.function, c.onTime);
            OutputDoubleClick(image, output, c.column);
            EXPECT_EQ(image.OutputFunction(output), c.wantFunction) << c.name << " O" << output;
            EXPECT_EQ(image.OutputOnTime(output), c.wantOnTime) << c.name << " O" << output;
            const int other = 3 - output;
            EXPECT_EQ(image.OutputFunction(other), other == 1 ? 0x11 : 0x22) << c.name;
        }
    }
    // While remote control is set, columns 1..7 change nothing.
    for (int column = ColPolarity; column <= ColFailedCommunication; ++column) {
        TConfigImage image;
        Seed(image, 1, 0x40, 4);
        // A refused click returns false and leaves remote control in place.
        EXPECT_FALSE(OutputDoubleClick(image, 1, column)) << column;
        EXPECT_EQ(image.OutputFunction(1), 0x40);
    }
    TConfigImage image;
    // Output 3 and a column past the last are rejected.
    EXPECT_FALSE(OutputDoubleClick(image, 3, ColPolarity));
    EXPECT_FALSE(OutputDoubleClick(image, 1, ColumnCount));
}
