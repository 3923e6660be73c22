/*
 * Checks ImageProcessor::ConvertImage: the values it computes, the pixels a region covers, what it
 * refuses and when it asks a bound accelerator. The ConvertKernels tests force one SIMD target
 * after another, while the plain ConvertImage tests run with whatever target is chosen normally.
 * Most destinations start out filled with 0xEE, so an untouched byte can be told from a written
 * one, and the spare byte behind the pixels shows a write past the end. The accelerator test
 * changes the table shared by the process and relies on ScopedAcceleratorEntry to restore it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hwy/targets.h"
#include "image_fixture.h"
#include "image_processor/image_processor.h"

namespace {

using namespace image_fixture;

constexpr const char* kMismatch = "error: input and output image do not match for ImageProcessor::ConvertImage\n";

// The conversion loops are compiled for every SIMD target; the tests of what they compute run once per
// target this machine has, each forced in turn.
class ConvertKernels : public ::testing::TestWithParam<int64_t> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
    // Zero lifts the restriction, so later tests in this process choose among all targets of the
    // machine again.
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

INSTANTIATE_TEST_SUITE_P(EveryTarget, ConvertKernels, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             // The target's name becomes part of the test name, so a failure tells
                             // which target's loop went wrong.
                             return std::string(hwy::TargetName(info.param));
                         });

TEST_P(ConvertKernels, GreyFormulasFromInterleavedAndPlanarColour)
{
    // The weighted values fit 0.299 r + 0.587 g + 0.114 b, rounded: 200, 100, 50 gives 59.8 + 58.7
    // + 5.7 = 124.2, so 124. The fast values are (r + 2g + b + 2) >> 2: the same pixel gives 452
    // >> 2 = 113. The added 2 does the rounding: 1, 0, 1 gives 4 >> 2 = 1, but 1, 0, 0 gives 3 >>
    // 2 = 0.
    struct Case {
        const char* name;
        uint8_t r, g, b;
        uint8_t weighted, fast;
    } cases[] = {
        {"white", 255, 255, 255, 255, 255},
        {"black", 0, 0, 0, 0, 0},
        {"red", 255, 0, 0, 76, 64},
        {"green", 0, 255, 0, 150, 128},
        {"blue", 0, 0, 255, 29, 64},
        {"fast grey rounds halves up", 1, 0, 1, 0, 1},
        {"fast grey rounds a quarter down", 1, 0, 0, 0, 0},
        {"mid grey stays", 128, 128, 128, 128, 128},
        {"mixed", 200, 100, 50, 124, 113},
    };
    // The cases repeat across a row long enough for whole vectors and a remainder, so each case is
    // converted both ways.
    const int caseCount = static_cast<int>(std::size(cases));
    // With nine cases this makes 99 pixels. The number is odd, so no vector of two or more lanes
    // divides it and a remainder is left at every power-of-two width.
    const int count = 11 * caseCount;
    Bytes interleaved, planar(3 * count);
    for (int i = 0; i < count; ++i) {
        const Case& c = cases[i % caseCount];
        interleaved.insert(interleaved.end(), {c.r, c.g, c.b});
        // The planes lie one after another: the red sample of pixel i is at i, the green one at 99
        // + i and the blue one at 198 + i.
        planar[i] = c.r;
        planar[count + i] = c.g;
        planar[2 * count + i] = c.b;
    }
    auto rgb = MakeImage(count, 1, Rgb, interleaved);
    auto rgbPlanar = MakeImage(count, 1, RgbPlanar, planar);
    for (const CPixelImage* source : {rgb.get(), rgbPlanar.get()}) {
        for (bool fastGray : {false, true}) {
            // A new destination for each run, so a pixel the conversion skips shows as 0xEE and
            // not as the previous run's result.
            auto gray = FilledImage(count, 1, Gray, 0xEE);
            EXPECT_EQ(StdoutOf([&] { ImageProcessor::ConvertImage(source, gray.get(), fastGray, nullptr); }), "");
            for (int i = 0; i < count; ++i) {
                const Case& c = cases[i % caseCount];
                SCOPED_TRACE(c.name);
                EXPECT_EQ(gray->pixels[i], fastGray ? c.fast : c.weighted)
                    << (source->type == Rgb ? "Rgb" : "RgbPlanar") << (fastGray ? ", fast" : ", weighted") << ", pixel "
                    << i;
            }
            // Gray has one byte per pixel, so this index is the spare byte. A full vector stored
            // for the remainder would overwrite it.
            EXPECT_EQ(gray->pixels[count], 0xEE);
        }
    }
}

TEST_P(ConvertKernels, ColourLayoutsAndGreyExpansion)
{
    auto rgb = MakeImage(2, 1, Rgb, {1, 2, 3, 4, 5, 6});
    auto planar = FilledImage(2, 1, RgbPlanar, 0xEE);
    ImageProcessor::ConvertImage(rgb.get(), planar.get(), false, nullptr);
    // The pixels (1, 2, 3) and (4, 5, 6) become the planes 1 4, 2 5 and 3 6, followed by the
    // untouched spare byte.
    EXPECT_EQ(BytesOf(*planar), (Bytes{1, 4, 2, 5, 3, 6, 0xEE}));

    // The way back starts from the planar result just checked, so a failure here alone points to
    // the planar-to-interleaved direction.
    auto back = FilledImage(2, 1, Rgb, 0xEE);
    ImageProcessor::ConvertImage(planar.get(), back.get(), false, nullptr);
    EXPECT_EQ(BytesOf(*back), (Bytes{1, 2, 3, 4, 5, 6, 0xEE}));

    auto gray = MakeImage(2, 1, Gray, {7, 9});
    auto grayRgb = FilledImage(2, 1, Rgb, 0xEE);
    ImageProcessor::ConvertImage(gray.get(), grayRgb.get(), false, nullptr);
    // Grey becomes colour by repeating the sample three times: next to each other here, and once
    // in each plane below.
    EXPECT_EQ(BytesOf(*grayRgb), (Bytes{7, 7, 7, 9, 9, 9, 0xEE}));
    auto grayPlanar = FilledImage(2, 1, RgbPlanar, 0xEE);
    ImageProcessor::ConvertImage(gray.get(), grayPlanar.get(), false, nullptr);
    EXPECT_EQ(BytesOf(*grayPlanar), (Bytes{7, 9, 7, 9, 7, 9, 0xEE}));
}

TEST_P(ConvertKernels, RoundTripsGiveTheStartingImage)
{
    // 37 x 23 is 851 pixels, again an odd number, so whole vectors and a remainder both take part
    // in the round trip.
    auto rgb = MakeImage(37, 23, Rgb);
    auto planar = FilledImage(37, 23, RgbPlanar, 0);
    auto back = FilledImage(37, 23, Rgb, 0);
    ImageProcessor::ConvertImage(rgb.get(), planar.get(), false, nullptr);
    ImageProcessor::ConvertImage(planar.get(), back.get(), false, nullptr);
    EXPECT_EQ(PixelsOf(*back), PixelsOf(*rgb));

    Bytes everyGrey(256);
    for (int v = 0; v < 256; ++v)
        everyGrey[v] = static_cast<uint8_t>(v);
    // 16 x 16 pixels hold each of the 256 grey values exactly once.
    auto gray = MakeImage(16, 16, Gray, everyGrey);
    // With r = g = b = v the fast formula gives (4v + 2) >> 2 = v. The weighted one must also
    // return v, so its weights may not lose or gain anything through rounding, even at 255.
    for (ImageType colour : {Rgb, RgbPlanar}) {
        for (bool fastGray : {false, true}) {
            auto coloured = FilledImage(16, 16, colour, 0);
            auto grayAgain = FilledImage(16, 16, Gray, 0);
            ImageProcessor::ConvertImage(gray.get(), coloured.get(), fastGray, nullptr);
            ImageProcessor::ConvertImage(coloured.get(), grayAgain.get(), fastGray, nullptr);
            EXPECT_EQ(PixelsOf(*grayAgain), everyGrey) << "via " << colour << (fastGray ? ", fast" : ", weighted");
        }
    }
}

TEST(ConvertImage, SizeMismatchIsReportedAndTypesAreNotPartOfTheTest)
{
    auto source = MakeImage(4, 3, Rgb);
    // Each destination differs from the 4 x 3 source in one dimension only, so the width and the
    // height must both be tested. The differing types, Rgb and Gray, must not matter.
    for (auto [width, height] : {std::pair{5, 3}, std::pair{4, 2}}) {
        auto destination = FilledImage(width, height, Gray, 0xEE);
        ExpectRefused(*destination, kMismatch,
                      [&] { ImageProcessor::ConvertImage(source.get(), destination.get(), false, nullptr); });
    }
}

TEST(ConvertImage, EqualTypesAreCopiedWholeOrRegionInPlace)
{
    auto source = MakeImage(4, 3, RgbPlanar);
    auto whole = FilledImage(4, 3, RgbPlanar, 0xEE);
    // No grey is computed between equal types, so fastGray may be true here and false below
    // without any effect on the copy.
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::ConvertImage(source.get(), whole.get(), true, nullptr); }), "");
    EXPECT_EQ(PixelsOf(*whole), PixelsOf(*source));

    auto region = FilledImage(4, 3, RgbPlanar, 0xEE);
    const Roi roi{1, 1, 1, 1};
    ImageProcessor::ConvertImage(source.get(), region.get(), false, &roi);
    // A plane has 12 bytes and pixel (1, 1) is at 1 x 4 + 1 = 5 in it, so only bytes 5, 17 and 29
    // may change.
    for (size_t i = 0; i < region->PixelByteCount(); ++i) {
        const bool inside = i % 12 == 5;  // pixel (1, 1) of each 4 x 3 plane
        EXPECT_EQ(region->pixels[i], inside ? source->pixels[i] : 0xEE) << "byte " << i;
    }
}

// Converts an Rgb image of 6 x 3 into a Gray destination filled with 0xEE under `roi`, checks every
// written pixel against the whole-image conversion and returns the positions written (row x 6 + column).
// All samples stay below 100, so no converted pixel can look like the fill value.
std::vector<int> ConvertedPositions(const Roi& roi)
{
    Bytes samples(54);
    // For example, sample 8 is 104 % 100 = 4. Grey is an average of its samples and therefore also
    // stays below 100, while 0xEE is 238.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(i * 13 % 100);
    auto source = MakeImage(6, 3, Rgb, samples);
    auto whole = FilledImage(6, 3, Gray, 0xEE);
    ImageProcessor::ConvertImage(source.get(), whole.get(), false, nullptr);
    auto destination = FilledImage(6, 3, Gray, 0xEE);
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::ConvertImage(source.get(), destination.get(), false, &roi); }), "");
    std::vector<int> written;
    // Positions are collected in ascending order, so the expected lists must be written in that
    // order too.
    for (int i = 0; i < 18; ++i) {
        if (destination->pixels[i] != 0xEE) {
            EXPECT_EQ(destination->pixels[i], whole->pixels[i]) << "position " << i;
            written.push_back(i);
        }
    }
    EXPECT_EQ(destination->pixels[18], 0xEE);
    return written;
}

TEST(ConvertImage, RegionsConvertOnlyTheirPixelsClampedToTheImage)
{
    // A Roi lists left, top, right and bottom, and both ends belong to it. {2, 1, 3, 1} covers
    // columns 2 and 3 of row 1, which are positions 6 + 2 = 8 and 9. Bounds in the wrong order
    // select nothing and are not swapped. Bounds outside the image are clamped separately, so -9
    // to -3 becomes 0 to 0 and still converts column 0.
    struct Case {
        const char* name;
        Roi roi;
        std::vector<int> written;  // row x 6 + column
    } cases[] = {
        {"two pixels of one row", {2, 1, 3, 1}, {8, 9}},
        {"left beyond right", {5, 1, 2, 1}, {}},
        {"top below bottom", {0, 2, 5, 1}, {}},
        {"bounds far outside clamp to whole rows", {-10, 1, 10000, 2}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"wholly left of the image is pulled onto column 0", {-9, 0, -3, 0}, {0}},
        {"a column", {5, 0, 5, 2}, {5, 11, 17}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ConvertedPositions(row.roi), row.written);
    }
}

TEST_P(ConvertKernels, PlanarRegionsWriteEachPlaneAtThePixelsPosition)
{
    auto source = MakeImage(4, 2, Rgb);
    auto planar = FilledImage(4, 2, RgbPlanar, 0xEE);
    // Row 1, columns 2 and 3 are pixels 1 x 4 + 2 = 6 and 7, the last two of each plane. A write
    // beyond the region would run into the next plane.
    const Roi roi{2, 1, 3, 1};
    ImageProcessor::ConvertImage(source.get(), planar.get(), false, &roi);
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < 8; ++i) {
            const bool inside = i == 6 || i == 7;
            // Sample p of pixel i is at 3 * i + p in the interleaved source and at p * 8 + i in
            // the planar result.
            EXPECT_EQ(planar->pixels[p * 8 + i], inside ? source->pixels[3 * i + p] : 0xEE)
                << "plane " << p << " pixel " << i;
        }
    }

    auto rgb = FilledImage(4, 2, Rgb, 0xEE);
    // Only the region of planar holds converted samples, so the same region is used on the way
    // back. Its pixels 6 and 7 are the interleaved bytes 18 to 23.
    ImageProcessor::ConvertImage(planar.get(), rgb.get(), false, &roi);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(rgb->pixels[i], i >= 18 ? source->pixels[i] : 0xEE) << "byte " << i;
}

TEST_P(ConvertKernels, RegionRowsMatchTheWholeImageConversionForEveryPair)
{
    const std::pair<ImageType, ImageType> pairs[] = {{Rgb, Gray},      {RgbPlanar, Gray}, {Rgb, RgbPlanar},
                                                     {RgbPlanar, Rgb}, {Gray, Rgb},       {Gray, RgbPlanar}};
    // The region below spans columns 3 to 70, which is 68 pixels: four vectors of 16 and 4 left
    // over. It starts at an odd column and leaves pixels free on all four sides, where a stray
    // write would be seen.
    const int width = 75, height = 4;
    const Roi roi{3, 1, 70, 2};
    for (auto [from, to] : pairs) {
        for (bool fastGray : {false, true}) {
            SCOPED_TRACE(::testing::Message() << from << " -> " << to << (fastGray ? ", fast" : ", weighted"));
            auto source = MakeImage(width, height, from);
            auto whole = FilledImage(width, height, to, 0xEE);
            // The whole-image result serves as the reference, so this test shows that regions
            // agree with it, not that its values are right; the tests above cover those.
            ImageProcessor::ConvertImage(source.get(), whole.get(), fastGray, nullptr);
            auto region = FilledImage(width, height, to, 0xEE);
            ImageProcessor::ConvertImage(source.get(), region.get(), fastGray, &roi);

            const int samples = to == Gray ? 1 : 3;
            // Differences are counted and tested once per pair, so a broken loop gives one failure
            // and not hundreds.
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool inside = x >= roi.left && x <= roi.right && y >= roi.top && y <= roi.bottom;
                    for (int s = 0; s < samples; ++s) {
                        const size_t pixel = static_cast<size_t>(y * width + x);
                        // Pixel (3, 1) has index 78. Its samples are at 234 to 236 in Rgb and at
                        // 78, 378 and 678 in RgbPlanar. For Gray, s stays 0 and the index is the
                        // pixel itself.
                        const size_t i = to == Rgb ? 3 * pixel + s : s * width * height + pixel;
                        wrong += region->pixels[i] != (inside ? whole->pixels[i] : 0xEE);
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(region->pixels[region->PixelByteCount()], 0xEE);
        }
    }
}

// A stand-in accelerator entry for this process's table.
struct ConvertEntryLog {
    int calls = 0;
    int32_t answer = 0;
    // Neither 0 nor 1, so a call that passed false can be told from no call at all.
    int32_t fastGray = -1;
    const CPixelImage* source = nullptr;
    CPixelImage* destination = nullptr;
};
// The table holds plain function pointers that carry no state, so the record has to be a global.
ConvertEntryLog convertLog;

// Never writes to the destination, so any change in its pixels comes from the operation's own
// code.
int32_t RecordingConvert(const CPixelImage* source, CPixelImage* destination, int32_t fastGray)
{
    ++convertLog.calls;
    convertLog.source = source;
    convertLog.destination = destination;
    convertLog.fastGray = fastGray;
    return convertLog.answer;
}

TEST(ConvertImage, BoundAcceleratorIsAskedFirstOnlyWithoutARegion)
{
    ScopedAcceleratorEntry entry("ConvertImage", reinterpret_cast<void*>(&RecordingConvert));
    auto source = MakeImage(4, 3, Rgb);
    // The size is wrong on purpose: the operation's own test would refuse it, which shows whether
    // that test was reached.
    auto otherSize = FilledImage(5, 3, Gray, 0xEE);
    const Bytes untouched = BytesOf(*otherSize);

    // Non-zero: the library served the call, before any size test.
    convertLog = {.answer = 1};
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::ConvertImage(source.get(), otherSize.get(), true, nullptr); }), "");
    // Assigning convertLog above reset the whole record, so this count is from the one call just
    // made.
    EXPECT_EQ(convertLog.calls, 1);
    EXPECT_EQ(convertLog.source, source.get());
    EXPECT_EQ(convertLog.destination, otherSize.get());
    EXPECT_EQ(convertLog.fastGray, 1);
    EXPECT_EQ(BytesOf(*otherSize), untouched);

    // Zero: the operation goes on with its own tests and code.
    convertLog = {.answer = 0};
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::ConvertImage(source.get(), otherSize.get(), false, nullptr); }),
              kMismatch);
    EXPECT_EQ(convertLog.calls, 1);
    EXPECT_EQ(convertLog.fastGray, 0);
    auto gray = FilledImage(4, 3, Gray, 0xEE);
    ImageProcessor::ConvertImage(source.get(), gray.get(), true, nullptr);
    // The record was not reset since the refused call, so the second call brings the count to 2.
    EXPECT_EQ(convertLog.calls, 2);
    const uint8_t* p = source->pixels;
    // The fixture's first pixel is 1, 8, 15, so the fast formula gives 34 >> 2 = 8. The weighted
    // one would give 7, so this also shows that fastGray reached the operation's own code.
    EXPECT_EQ(gray->pixels[0], (p[0] + 2 * p[1] + p[2] + 2) >> 2);

    // With a region the library is never asked, whatever it would answer.
    convertLog = {.answer = 1};
    const Roi roi{0, 0, 1, 0};
    auto regionGray = FilledImage(4, 3, Gray, 0xEE);
    ImageProcessor::ConvertImage(source.get(), regionGray.get(), false, &roi);
    EXPECT_EQ(convertLog.calls, 0);
    // The accelerator would have claimed the call without writing; a changed pixel proves that the
    // operation converted the region itself.
    EXPECT_NE(regionGray->pixels[0], 0xEE);
}

}  // namespace
