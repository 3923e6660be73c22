/*
 * Checks ImageProcessor::CopyImage in its three forms: the whole image when no region is given, a
 * region cut out into a destination of the region's size, and a region copied in place to the same
 * position in an image of the source's size. The last argument chooses between the two region
 * forms, which differ in what they refuse. Refusals must print one exact message and leave the
 * destination unchanged; accepted calls whose output is captured must print nothing. Fill values
 * and the spare byte behind the pixels reveal bytes written by mistake.
 */
#include <gtest/gtest.h>

#include "image_fixture.h"
#include "image_processor/image_processor.h"

namespace {

using namespace image_fixture;

constexpr const char* kInputMismatch = "error: input and output image do not match for ImageProcessor::CopyImage\n";
constexpr const char* kRoiMismatch = "error: ROI and output image do not match for ImageProcessor::CopyImage\n";
constexpr const char* kRoiOutside = "error: ROI is out of image in ImageProcessor::CopyImage\n";

TEST(CopyImage, WholeImageCopiesEveryPixelByteAndNoMore)
{
    auto source = MakeImage(512, 512, Rgb);
    auto destination = FilledImage(512, 512, Rgb, 0);
    // MakeImage sets the source's spare byte to 0xA5, so copying one byte too many would replace
    // this different value.
    destination->pixels[destination->PixelByteCount()] = 0x3C;

    EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), destination.get(), nullptr, false); }), "");
    EXPECT_EQ(PixelsOf(*destination), PixelsOf(*source));
    // 512 x 512 x 3 = 786432, the index just behind the last pixel byte.
    EXPECT_EQ(destination->pixels[786432], 0x3C) << "the spare byte is not pixel data";
}

TEST(CopyImage, RejectsEveryMismatchLeavingTheDestinationUnchanged)
{
    const Roi inside{1, 1, 2, 2};
    // Each row breaks one condition only. Without a region or in place, the destination is
    // measured against the 6 x 4 source; cut out, it is measured against the 2 x 2 region. The
    // type has to match in every form.
    struct Case {
        const char* name;
        int32_t width, height;
        ImageType type;
        const Roi* roi;
        bool inPlace;
        const char* message;
    } cases[] = {
        {"other width", 5, 4, Gray, nullptr, false, kInputMismatch},
        {"other height", 6, 3, Gray, nullptr, false, kInputMismatch},
        {"other type", 6, 4, Rgb, nullptr, false, kInputMismatch},
        {"in place, other width", 5, 4, Gray, &inside, true, kInputMismatch},
        {"in place, other type", 6, 4, RgbPlanar, &inside, true, kInputMismatch},
        {"cut out, destination one row short", 2, 1, Gray, &inside, false, kRoiMismatch},
        {"cut out, destination one column short", 1, 2, Gray, &inside, false, kRoiMismatch},
        {"cut out, region size but other type", 2, 2, Rgb, &inside, false, kRoiMismatch},
    };
    auto source = MakeImage(6, 4, Gray);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto destination = FilledImage(row.width, row.height, row.type, 0xEE);
        ExpectRefused(*destination, row.message,
                      [&] { ImageProcessor::CopyImage(source.get(), destination.get(), row.roi, row.inPlace); });
    }
}

TEST(CopyImage, CutsARegionOutIntoADestinationOfItsSize)
{
    auto source = PositionImage(6, 5);
    auto destination = FilledImage(3, 3, Gray, 0xEE);
    const Roi roi{2, 1, 4, 3};

    EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), destination.get(), &roi, false); }), "");
    // Each sample is 10 x row + column, so the values name their origin: 12 to 14 are columns 2 to
    // 4 of row 1. The rows lie without gaps in the smaller image, and the last byte is the spare
    // one.
    EXPECT_EQ(BytesOf(*destination), (Bytes{12, 13, 14, 22, 23, 24, 32, 33, 34, 0xEE}));
}

TEST(CopyImage, CopiesARegionInPlaceKeepingEveryOtherPixel)
{
    auto source = MakeImage(6, 5, Gray);
    auto destination = FilledImage(6, 5, Gray, 0xEE);
    const Roi roi{2, 1, 4, 3};

    EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), destination.get(), &roi, true); }), "");
    int copied = 0;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 3;
            const size_t i = static_cast<size_t>(y * 6 + x);
            EXPECT_EQ(destination->pixels[i], inside ? source->pixels[i] : 0xEE) << "x " << x << " y " << y;
            copied += inside;
        }
    }
    // Guards the expectation itself: the region must have picked out 3 x 3 pixels.
    EXPECT_EQ(copied, 9);
}

TEST(CopyImage, RgbRegionsMoveWholePixels)
{
    auto source = MakeImage(4, 3, Rgb);
    const Roi roi{1, 1, 2, 2};

    auto cutOut = FilledImage(2, 2, Rgb, 0xEE);
    ImageProcessor::CopyImage(source.get(), cutOut.get(), &roi, false);
    auto inPlace = FilledImage(4, 3, Rgb, 0xEE);
    ImageProcessor::CopyImage(source.get(), inPlace.get(), &roi, true);

    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Pixel (0, 0) of the cut-out comes from (1, 1) of the source, whose bytes start
                // at 3 * (1 * 4 + 1) = 15. In place, the bytes keep that same index.
                const size_t from = static_cast<size_t>(3 * ((y + 1) * 4 + x + 1) + c);
                EXPECT_EQ(cutOut->pixels[3 * (y * 2 + x) + c], source->pixels[from]);
                EXPECT_EQ(inPlace->pixels[from], source->pixels[from]);
            }
        }
    }
    // The first and the last byte of the image lie outside the region and must keep the fill
    // value.
    EXPECT_EQ(inPlace->pixels[0], 0xEE);
    EXPECT_EQ(inPlace->pixels[3 * 4 * 3 - 1], 0xEE);
}

TEST(CopyImage, PlanarRegionsCopyEachPlaneIntoTheSamePlane)
{
    // Plane p holds 100 x p + 10 x row + column.
    const int width = 5, height = 4;
    // The largest sample is 200 + 30 + 4 = 234, which fits a byte and stays below the fill value
    // 0xEE, 238.
    Bytes samples;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                samples.push_back(static_cast<uint8_t>(100 * p + 10 * y + x));
    auto source = MakeImage(width, height, RgbPlanar, samples);
    const Roi roi{1, 2, 3, 3};

    auto cutOut = FilledImage(3, 2, RgbPlanar, 0xEE);
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), cutOut.get(), &roi, false); }), "");
    // Each plane of the result has 3 x 2 = 6 bytes, so the planes start at 0, 6 and 12, while
    // those of the source are 20 bytes apart.
    EXPECT_EQ(BytesOf(*cutOut), (Bytes{21, 22, 23, 31, 32, 33,        //
                                       121, 122, 123, 131, 132, 133,  //
                                       221, 222, 223, 231, 232, 233, 0xEE}));

    auto inPlace = FilledImage(width, height, RgbPlanar, 0xEE);
    ImageProcessor::CopyImage(source.get(), inPlace.get(), &roi, true);
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= 1 && x <= 3 && y >= 2 && y <= 3;
                const uint8_t value = inPlace->pixels[p * width * height + y * width + x];
                EXPECT_EQ(value, inside ? 100 * p + 10 * y + x : 0xEE) << "plane " << p << " x " << x << " y " << y;
            }
        }
    }
}

TEST(CopyImage, RegionBeyondTheSourceIsRejectedWhenCutOutAndClampedInPlace)
{
    auto source = MakeImage(4, 3, Gray);
    const Roi pastRightEdge{2, 0, 4, 1};  // right equals the source width

    // The destination has the region's size of 3 x 2, so the size test passes and the bounds test
    // decides.
    auto cutOut = FilledImage(3, 2, Gray, 0xEE);
    ExpectRefused(*cutOut, kRoiOutside,
                  [&] { ImageProcessor::CopyImage(source.get(), cutOut.get(), &pastRightEdge, false); });

    auto inPlace = FilledImage(4, 3, Gray, 0xEE);
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), inPlace.get(), &pastRightEdge, true); }), "");
    const uint8_t* s = source->pixels;
    // Column 4 does not exist, so the region shrinks to columns 2 and 3 of rows 0 and 1, which are
    // the indexes 2, 3, 6 and 7.
    EXPECT_EQ(BytesOf(*inPlace), (Bytes{0xEE, 0xEE, s[2], s[3], 0xEE, 0xEE, s[6], s[7], 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(CopyImage, SizeTestComesBeforeTheBoundsTest)
{
    auto source = MakeImage(4, 3, Gray);
    auto destination = FilledImage(2, 2, Gray, 0xEE);
    // The region is 3 x 3 and the destination 2 x 2, so both tests would fail; the message shows
    // which one comes first.
    const Roi outsideAndWrongSize{10, 10, 12, 12};
    ExpectRefused(*destination, kRoiMismatch,
                  [&] { ImageProcessor::CopyImage(source.get(), destination.get(), &outsideAndWrongSize, false); });
}

TEST(CopyImage, InvertedRegionCopiesNothingAndPrintsNothing)
{
    auto source = MakeImage(4, 3, Gray);
    const Roi topBelowBottom{0, 2, 3, 1};
    const Roi leftRightOfRight{3, 0, 1, 2};

    auto inPlace = FilledImage(4, 3, Gray, 0xEE);
    // Both regions go to the same destination. That works because neither may change it, so this
    // one snapshot serves both.
    const Bytes before = BytesOf(*inPlace);
    for (const Roi* roi : {&topBelowBottom, &leftRightOfRight}) {
        EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), inPlace.get(), roi, true); }), "");
        EXPECT_EQ(BytesOf(*inPlace), before);
    }

    // Cut out, the region's height of 0 rows is what the destination must have.
    auto empty = FilledImage(4, 0, Gray, 0xEE);
    // Rows 2 to 1 make a height of 1 - 2 + 1 = 0 and columns 0 to 3 a width of 4, so a 4 x 0
    // destination passes the size test.
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), empty.get(), &topBelowBottom, false); }), "");
    // Without pixels, index 0 is already the spare byte.
    EXPECT_EQ(empty->pixels[0], 0xEE);
}

TEST(CopyImage, InPlaceRegionOnAnImageWithoutPixelsReadsNothing)
{
    // The fixture fills the spare byte as well, so copying even one byte from this image would
    // turn the destination's 0xEE into 0x11.
    auto source = FilledImage(0, 0, Gray, 0x11);
    auto destination = FilledImage(0, 0, Gray, 0xEE);
    const Roi roi{0, 0, 5, 5};
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::CopyImage(source.get(), destination.get(), &roi, true); }), "");
    EXPECT_EQ(destination->pixels[0], 0xEE);
}

}  // namespace
