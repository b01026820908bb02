/*
 * Checks that the logo page keeps its fixed 401x273 panel centred in whatever area it gets, with
 * negative offsets once the area is smaller than the panel; for example 1000x600 gives left
 * (1000-401)/2 = 299 and top (600-273)/2 = 163, and 0x0 gives -200 and -136.
 */
#include "AppState.h"
#include "LogoPage.h"
#include "TestSupport.h"

#include <QFrame>
#include <gtest/gtest.h>

TEST(LogoPage, PanelStaysCentredAlsoInASmallArea) {
    TAppState state;
    TComm comm;
    TLink link(comm, state);
    TFakeClock clock;
    TfrmLogo logo(TPageContext{state, link, clock, QColor()}, nullptr);
    logo.show();
    struct Case {
        int width, height, left, top;
    } cases[] = {
        {1000, 600, 299, 163},
        {401, 273, 0, 0},
        {300, 200, -50, -36}, // halves rounded towards zero
        {0, 0, -200, -136},
    };
    for (const auto& c : cases) {
        logo.setFixedSize(c.width, c.height);
        EXPECT_EQ(logo.Panel()->pos(), QPoint(c.left, c.top)) << c.width << "x" << c.height;
        EXPECT_EQ(logo.Panel()->size(), QSize(401, 273));
    }
}
