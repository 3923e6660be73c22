/*
 * Writes animations through CGifAnimation, then decodes them with giflib and compares what a
 * player would show. Frames are offered in order, Finish adds the closing frame, and only then is
 * the file written. One test checks pixels, delays and looping for a few partly changing frames;
 * the other codes each frame's number into its colour to find out which frames survived the bound.
 * Both read the result through Play, which paints each stored rectangle onto a running canvas.
 */
#include "batch/gif_animation.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace {

using test_support::ScratchDirectory;

// Channels are ints, so computed values such as index % 256 can stand in braces without a
// narrowing error.
struct Colour {
    int red, green, blue;
};

// An animation as players show it: every frame composed onto the ones before, with its delay.
struct Played {
    std::vector<std::vector<Colour>> frames;
    // In hundredths of a second, the unit GIF stores: 10 is a tenth of a second and 200 is two
    // seconds.
    std::vector<int> delays;
    bool loops = false;
    int width = 0;
    int height = 0;
};

// A file that cannot be read adds a test failure and gives back a result without frames.
// ADD_FAILURE is used because the ASSERT macros cannot leave a function that returns a value;
// callers assert the frame count before they index into the frames.
Played Play(const std::string& path)
{
    Played played;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
        return played;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "cannot decode " << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return played;
    }
    played.width = gif->SWidth;
    played.height = gif->SHeight;
    // Lives across the loop below, so pixels outside a later frame's rectangle keep what earlier
    // frames painted there.
    std::vector<Colour> canvas(static_cast<size_t>(gif->SWidth * gif->SHeight), Colour{0, 0, 0});
    for (int index = 0; index < gif->ImageCount; ++index) {
        const SavedImage& image = gif->SavedImages[index];
        // An application extension on any frame counts as looping; its name and repeat count are
        // not looked at.
        for (int block = 0; block < image.ExtensionBlockCount; ++block)
            if (image.ExtensionBlocks[block].Function == APPLICATION_EXT_FUNC_CODE)
                played.loops = true;
        GraphicsControlBlock control = {};
        // Fails for a frame without a graphics control block, so this also checks that each frame
        // carries its own delay.
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, index, &control), GIF_OK);
        played.delays.push_back(control.DelayTime);
        // A frame's own colour table takes precedence over the one shared by the whole file.
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& desc = image.ImageDesc;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const GifColorType& c = map->Colors[image.RasterBits[y * desc.Width + x]];
                // Shifts the rectangle to its place on the canvas: with a width of 23, Left 3 and
                // Top 4, its first pixel lands at 4 * 23 + 3 = 95.
                canvas[static_cast<size_t>((desc.Top + y) * gif->SWidth + desc.Left + x)] = {c.Red, c.Green, c.Blue};
            }
        // Stores a copy, so painting the next frame leaves this one unchanged.
        played.frames.push_back(canvas);
    }
    DGifCloseFile(gif, &error);
    return played;
}

// A solid frame with a square of another colour at (left, top).
std::unique_ptr<CPixelImage> Frame(int width, int height, Colour background, Colour square = {}, int left = 0,
                                   int top = 0, int side = 0)
{
    auto image = std::make_unique<CPixelImage>(width, height, Rgb, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The right and bottom edges are exclusive, so the default side of 0 puts no pixel
            // inside and the frame is solid.
            const bool inside = x >= left && x < left + side && y >= top && y < top + side;
            const Colour c = inside ? square : background;
            // Rows follow each other without padding: a row of 23 pixels takes 69 bytes.
            uint8_t* pixel = image->pixels + (y * width + x) * 3;
            pixel[0] = static_cast<uint8_t>(c.red);
            pixel[1] = static_cast<uint8_t>(c.green);
            pixel[2] = static_cast<uint8_t>(c.blue);
        }
    return image;
}

// Allows 4 steps per channel, room for a colour rounded on its way into the palette.
bool Near(const Colour& a, const Colour& b)
{
    return std::abs(a.red - b.red) <= 4 && std::abs(a.green - b.green) <= 4 && std::abs(a.blue - b.blue) <= 4;
}

// Frames that change only in part play back as they were given, looping, the last one held.
TEST(GifAnimationTest, PlaysBackTheFramesInOrder)
{
    ScratchDirectory scratch;
    const Colour grey{90, 90, 90};
    const Colour red{250, 10, 20};
    const Colour blue{0, 40, 230};
    CGifAnimation animation(23, 17);
    animation.Offer(*Frame(23, 17, grey));
    animation.Offer(*Frame(23, 17, grey, red, 3, 4, 5));
    animation.Offer(*Frame(23, 17, grey, red, 3, 4, 5));  // unchanged
    // The square covers x 15 to 22 and y 9 to 16, right into the bottom right corner, and the red
    // one is gone. The last frame therefore has to restore grey at the old place as well as paint
    // the new one.
    animation.Finish(*Frame(23, 17, grey, blue, 15, 9, 8));
    // The unchanged frame counts too; dropping it would shorten the playback.
    ASSERT_EQ(animation.FrameCount(), 4u);
    std::string reason;
    ASSERT_TRUE(animation.Write(scratch.PathOf("run.gif"), reason)) << reason;

    const Played played = Play(scratch.PathOf("run.gif"));
    EXPECT_EQ(played.width, 23);
    EXPECT_EQ(played.height, 17);
    EXPECT_TRUE(played.loops);
    EXPECT_EQ(played.delays, (std::vector<int>{10, 10, 10, 200}));
    ASSERT_EQ(played.frames.size(), 4u);
    auto at = [&](size_t frame, int x, int y) { return played.frames[frame][static_cast<size_t>(y * 23 + x)]; };
    for (size_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(Near(at(frame, 0, 0), grey));
        EXPECT_TRUE(Near(at(frame, 5, 6), frame == 1 || frame == 2 ? red : grey));
        EXPECT_TRUE(Near(at(frame, 18, 12), frame == 3 ? blue : grey));
        EXPECT_TRUE(Near(at(frame, 22, 16), frame == 3 ? blue : grey));
    }
}

// However many frames a run offers, the kept ones stay within the bound, start with the first, are
// evenly spread and end with the run's last frame. Each frame's colour tells which one it was.
TEST(GifAnimationTest, KeepsABoundedEvenlySpreadSelection)
{
    struct Row {
        int offered;
        size_t most;
    };
    // With the closing frame added, 9 offered frames just fill a bound of 10, and 10 are the first
    // to exceed it.
    for (const Row row : {Row{4, 10}, Row{9, 10}, Row{10, 10}, Row{37, 10}, Row{1000, 10}, Row{500, 3}}) {
        SCOPED_TRACE(testing::Message() << row.offered << " offered, " << row.most << " at most");
        ScratchDirectory scratch;
        CGifAnimation animation(4, 4, row.most);
        for (int index = 0; index < row.offered; ++index)
            animation.Offer(*Frame(4, 4, Colour{index % 256, index / 256 * 16, 100}));
        animation.Finish(*Frame(4, 4, Colour{0, 0, 255}));
        EXPECT_LE(animation.FrameCount(), row.most);
        std::string reason;
        ASSERT_TRUE(animation.Write(scratch.PathOf("a.gif"), reason)) << reason;
        const Played played = Play(scratch.PathOf("a.gif"));
        ASSERT_EQ(played.frames.size(), animation.FrameCount());
        ASSERT_GE(played.frames.size(), 2u);
        EXPECT_TRUE(Near(played.frames.back()[0], Colour{0, 0, 255}));
        // Turns colours back into frame numbers, leaving out the closing frame. Frame 999 is
        // offered with red 231 and green 48, and 231 + 48 / 16 * 256 gives 999 again. Red has to
        // come back exactly for this to work.
        std::vector<int> kept;
        for (size_t frame = 0; frame + 1 < played.frames.size(); ++frame)
            kept.push_back(played.frames[frame][0].red + played.frames[frame][0].green / 16 * 256);
        EXPECT_EQ(kept.front(), 0);
        for (size_t i = 1; i < kept.size(); ++i)
            EXPECT_EQ(kept[i] - kept[i - 1], kept[1] - kept[0]) << "frame " << i;
        // The spread reaches the second half of the run.
        EXPECT_GE(kept.back() * 2, row.offered - 1);
    }
}

}  // namespace
