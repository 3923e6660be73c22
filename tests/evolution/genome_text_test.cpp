/*
 * Checks the listing that FormatGenomeListing writes for a genome: one line per circle, with its
 * number and six fields, each padded with zeros to three characters. The text is split into lines
 * and compared by circle number, first with literal lines and then with what snprintf gives for
 * the same values.
 */
#include "evolution/genome_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// getline drops the line ends and adds no empty line after the last one, so the line count cannot
// show whether the text ends in a newline; the test checks that by itself.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(GenomeListingTest, PadsSignedFieldsToThreeCharactersAndNumbersEveryCircle)
{
    Genome genome{};
    genome.circles[7] = {12, 5, 30, 256, 0, -1};
    genome.circles[149] = {-1234, 65536, 1000, -65536, 99, 7};
    // Old text must be replaced, not appended to, or it would run into the first line.
    std::string text = "stale content";

    FormatGenomeListing(genome, text);

    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 150u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0], "000 000 000 000 000 000 000");
    EXPECT_EQ(lines[7], "007 012 005 030 256 000 -01");
    EXPECT_EQ(lines[100], "100 000 000 000 000 000 000");
    EXPECT_EQ(lines[149], "149 -1234 65536 1000 -65536 099 007");
}

TEST(GenomeListingTest, EveryFieldReadsAsZeroPaddedPrintfAtEachWidthAndSign)
{
    // Around each change of width and padding, both signs, and the extremes of the field.
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    // Its magnitude, 2,147,483,648, does not fit an int32_t, so a formatter that simply negates
    // the value would fail here.
    constexpr int32_t kSmallest = std::numeric_limits<int32_t>::min();
    const int32_t values[] = {0,  1,  9,   10,  99,   100,  999,   1000,     65536,
                              -1, -9, -10, -99, -100, -999, -1000, kLargest, kSmallest};
    constexpr int kValueCount = static_cast<int>(std::size(values));
    Genome genome{};
    for (int number = 0; number < kCircleCount; ++number) {
        // Each field of a circle takes another value, so every value meets every field.
        auto value = [&](int field) { return values[(number + field) % kValueCount]; };
        genome.circles[number] = {value(0), value(1), value(2), value(3), value(4), value(5)};
    }
    std::string text;

    FormatGenomeListing(genome, text);

    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 150u);
    for (int number = 0; number < kCircleCount; ++number) {
        const Circle& circle = genome.circles[number];
        // The longest line takes 3 + 6 * (1 + 11) = 75 characters, so nothing is cut off.
        char expected[128];
        std::snprintf(expected, sizeof expected, "%03d %03d %03d %03d %03d %03d %03d", number, circle.x, circle.y,
                      circle.radius, circle.red, circle.green, circle.blue);
        EXPECT_EQ(lines[number], expected);
    }
}

}  // namespace
