/*
 * Checks the layout computed from a picture's size alone, without opening a window. One test
 * compares complete placements for ordinary, odd and tiny pictures; the other feeds the largest
 * possible size to see that sums too big for 32 bits stop at the limit instead of wrapping.
 */
#include "app/window_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowLayoutTest, PlacesTheFiveWidgetsAroundTheHalvedPicture)
{
    struct Case {
        const char* name;
        int32_t pictureWidth, pictureHeight;
        int32_t w, h;
        WidgetPlacement statusLabel, targetView, differenceView, bestView, listingLabel;
    };
    // Offsets build on the halved size, not on the picture: 513 x 511 gives 256 x 255, so the
    // listing starts at 2 * 256 + 20 = 532, as for 512, while the difference view moves up to 255
    // + 32 = 287.
    const Case cases[] = {
        {"512 x 512",
         512,
         512,
         256,
         256,
         {16, 268, 1008, 400},
         {8, 8, 256, 256},
         {272, 288, 256, 256},
         {272, 8, 256, 256},
         {532, 0, 1516, 700}},
        {"odd 513 x 511 truncates",
         513,
         511,
         256,
         255,
         {16, 267, 1008, 400},
         {8, 8, 256, 255},
         {272, 287, 256, 255},
         {272, 8, 256, 255},
         {532, 0, 1516, 700}},
        {"smallest 2 x 3",
         2,
         3,
         1,
         1,
         {16, 13, 1008, 400},
         {8, 8, 1, 1},
         {17, 33, 1, 1},
         {17, 8, 1, 1},
         {22, 0, 1006, 700}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const VelquinLayout layout = ComputeLayout(row.pictureWidth, row.pictureHeight);
        EXPECT_EQ(layout.workingWidth, row.w);
        EXPECT_EQ(layout.workingHeight, row.h);
        EXPECT_EQ(layout.statusLabel, row.statusLabel);
        EXPECT_EQ(layout.targetView, row.targetView);
        EXPECT_EQ(layout.differenceView, row.differenceView);
        EXPECT_EQ(layout.bestView, row.bestView);
        EXPECT_EQ(layout.listingLabel, row.listingLabel);
    }
}

TEST(WindowLayoutTest, HugePictureHoldsFiguresAtTheLargest32BitValue)
{
    // Half the width is 1073741823. Adding 16 still fits, but twice that plus 20 does not, so the
    // listing's x is held at INT32_MAX.
    const VelquinLayout layout = ComputeLayout(INT32_MAX, INT32_MAX);
    EXPECT_EQ(layout.workingWidth, INT32_MAX / 2);
    EXPECT_EQ(layout.listingLabel.x, INT32_MAX);
    EXPECT_EQ(layout.listingLabel.width, INT32_MAX);
    EXPECT_EQ(layout.differenceView.x, INT32_MAX / 2 + 16);
}

}  // namespace
