/*
 * Checks the absolute difference of two images through the bytes left in the output and the text
 * printed to stdout. Hand-picked samples, in-place calls, mismatched formats and empty images go
 * through the operation as the process finds it. A parameterised suite then repeats the arithmetic
 * with Highway limited to one instruction set at a time. The final test binds a recording function
 * as the accelerator entry and varies its answer to show when the operation's own format test and
 * loop run.
 */
#include <gtest/gtest.h>

#include <string>

#include "hwy/targets.h"
#include "image_fixture.h"
#include "image_processor/image_processor.h"

namespace {

using namespace image_fixture;

constexpr const char* kMismatch =
    "error: input images and output image do not match for ImageProcessor::AbsoluteDifference\n";

// Pairs lie on both sides of zero and at the extremes: 10 and 250 give 240, where a wrapped byte
// subtraction 10 - 250 would give 16; 7 and 7 give 0; 0 and 255 give 255; 128 and 127 give 1.
const Bytes kFirst = {10, 250, 7, 0, 255, 128, 1, 200, 60};
const Bytes kSecond = {250, 10, 7, 255, 0, 127, 0, 100, 61};
const Bytes kDifference = {240, 240, 0, 255, 255, 1, 1, 100, 1};

TEST(AbsoluteDifference, SampleBySampleInEitherOrder)
{
    auto first = MakeImage(3, 1, Rgb, kFirst);
    auto second = MakeImage(3, 1, Rgb, kSecond);
    auto output = FilledImage(3, 1, Rgb, 0xEE);
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::AbsoluteDifference(first.get(), second.get(), output.get()); }), "");
    Bytes expected = kDifference;
    // Nine sample bytes are followed by one spare byte in the buffer, so a write past the last
    // sample would show here.
    expected.push_back(0xEE);
    EXPECT_EQ(BytesOf(*output), expected);

    ImageProcessor::AbsoluteDifference(second.get(), first.get(), output.get());
    EXPECT_EQ(BytesOf(*output), expected);
}

TEST(AbsoluteDifference, InPlaceOnEitherInputGivesTheSameResult)
{
    // Long enough for any vectorised loop to run several blocks.
    Bytes a(3 * 101 * 7), b(a.size()), expected(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts keep values modulo 256, even where 255 - i * 11 goes below zero: at i = 24, a
        // is 888 mod 256 = 120, b is -9 mod 256 = 247, and the expected difference is 127.
        a[i] = static_cast<uint8_t>(i * 37);
        b[i] = static_cast<uint8_t>(255 - i * 11);
        expected[i] = static_cast<uint8_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    }
    auto first = MakeImage(101, 7, RgbPlanar, a);
    auto second = MakeImage(101, 7, RgbPlanar, b);
    ImageProcessor::AbsoluteDifference(first.get(), second.get(), first.get());
    EXPECT_EQ(PixelsOf(*first), expected);

    // The first call overwrote its first input with the result, so that input is rebuilt from a;
    // second was only read and still holds b.
    auto firstAgain = MakeImage(101, 7, RgbPlanar, a);
    ImageProcessor::AbsoluteDifference(firstAgain.get(), second.get(), second.get());
    EXPECT_EQ(PixelsOf(*second), expected);
}

TEST(AbsoluteDifference, FormatMismatchIsReportedAndTheOutputKept)
{
    // Every row breaks one condition and keeps the others. Rgb and RgbPlanar both take nine bytes
    // at 3 x 1, so in the first two rows the type alone differs, not the buffer size.
    struct Case {
        const char* name;
        ImageType secondType, outputType;
        int32_t outputWidth;
    } cases[] = {
        {"second input of another type", RgbPlanar, Rgb, 3},
        {"output of another type", Rgb, RgbPlanar, 3},
        {"output of another width", Rgb, Rgb, 2},
    };
    auto first = MakeImage(3, 1, Rgb, kFirst);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto second = MakeImage(3, 1, row.secondType, kSecond);
        auto output = FilledImage(row.outputWidth, 1, row.outputType, 0xEE);
        ExpectRefused(*output, kMismatch,
                      [&] { ImageProcessor::AbsoluteDifference(first.get(), second.get(), output.get()); });
    }
}

TEST(AbsoluteDifference, EmptyImagesPassAndChangeNothing)
{
    auto first = FilledImage(0, 0, Gray, 1);
    auto second = FilledImage(0, 0, Gray, 2);
    auto output = FilledImage(0, 0, Gray, 0xEE);
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::AbsoluteDifference(first.get(), second.get(), output.get()); }), "");
    // With no pixels, index 0 is already the spare byte, so its fill value shows that nothing was
    // written.
    EXPECT_EQ(output->pixels[0], 0xEE);
}

// The byte loop in every instruction set this machine runs, forced one at a time, against the formula
// byte by byte: every pair of byte values, and lengths that end at each position within a vector pair.
class AbsoluteDifferenceTargetTest : public ::testing::TestWithParam<int64_t> {
protected:
    // The target choice is global to the process. Passing 0 in TearDown returns Highway to the
    // detected targets; without it, later tests would stay on the last forced one.
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(AbsoluteDifferenceTargetTest, EqualsTheFormulaForEveryPairAndLength)
{
    // Gray images one row high, so a length is any byte count; 65,536 bytes hold every (a, b) pair.
    std::vector<int32_t> lengths = {65'536 + 129};
    for (int32_t length = 0; length <= 160; ++length)
        lengths.push_back(length);
    for (const int32_t length : lengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        Bytes a(static_cast<size_t>(length)), b(a.size()), expected(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<uint8_t>(i);
            // The low byte of i runs through a while b stays fixed for 256 bytes: i = 1000 gives a
            // = 232, b = 3, difference 229. Past 65,536 the second term shifts b by 3, so the tail
            // starts with the pair (0, 3) instead of repeating (0, 0).
            b[i] = static_cast<uint8_t>((i >> 8) + 3 * (i >> 16));
            expected[i] = static_cast<uint8_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
        }
        auto first = MakeImage(length, 1, Gray, a);
        auto second = MakeImage(length, 1, Gray, b);
        auto output = FilledImage(length, 1, Gray, 0xEE);
        ImageProcessor::AbsoluteDifference(first.get(), second.get(), output.get());
        // The spare byte after the pixels keeps its value: the fixture's 0xEE and 0xA5.
        Bytes withSpare = expected;
        withSpare.push_back(0xEE);
        ASSERT_EQ(BytesOf(*output), withSpare);

        // Swapped inputs give the same difference, so the expected pixels still hold with the
        // second input as output; only the spare byte changes, since this buffer came from
        // MakeImage.
        ImageProcessor::AbsoluteDifference(second.get(), first.get(), second.get());
        withSpare.back() = 0xA5;
        ASSERT_EQ(BytesOf(*second), withSpare);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, AbsoluteDifferenceTargetTest,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             // Instances carry the instruction set's name, so a failure report
                             // says which one broke.
                             return std::string(hwy::TargetName(info.param));
                         });

struct DifferenceEntryLog {
    int calls = 0;
    int32_t answer = 0;
};
// The accelerator entry is a plain function pointer and cannot capture, so its call count and
// answer live at namespace scope.
DifferenceEntryLog differenceLog;

int32_t RecordingDifference(const CPixelImage*, const CPixelImage*, CPixelImage*)
{
    ++differenceLog.calls;
    return differenceLog.answer;
}

TEST(AbsoluteDifference, BoundAcceleratorDecidesBeforeTheFormatTest)
{
    // The entry is handed over as an untyped pointer, so the compiler cannot check it: the
    // recorder's signature has to match the one the operation calls through.
    ScopedAcceleratorEntry entry("AbsoluteDifference", reinterpret_cast<void*>(&RecordingDifference));
    auto first = MakeImage(3, 1, Rgb, kFirst);
    auto planar = MakeImage(3, 1, RgbPlanar, kSecond);
    auto output = FilledImage(3, 1, Rgb, 0xEE);
    const Bytes before = BytesOf(*output);

    // Assigning a whole new log also sets calls back to 0, here and before the zero answer below.
    differenceLog = {.answer = 1};
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::AbsoluteDifference(first.get(), planar.get(), output.get()); }), "");
    EXPECT_EQ(differenceLog.calls, 1);
    // The recorder writes nothing, so an unchanged output shows that the operation's own loop was
    // skipped too.
    EXPECT_EQ(BytesOf(*output), before);

    differenceLog = {.answer = 0};
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::AbsoluteDifference(first.get(), planar.get(), output.get()); }),
              kMismatch);
    auto second = MakeImage(3, 1, Rgb, kSecond);
    ImageProcessor::AbsoluteDifference(first.get(), second.get(), output.get());
    // Both calls since the reset asked the accelerator first, the refused one and the one that
    // went on to compute.
    EXPECT_EQ(differenceLog.calls, 2);
    EXPECT_EQ(PixelsOf(*output), kDifference);
}

}  // namespace
