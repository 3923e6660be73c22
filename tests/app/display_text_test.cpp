/*
 * Checks the status text that FormatStatus builds, comparing selected lines character for
 * character. Each test fills a StatusSetup, formats its figures into a string and splits that with
 * Lines; the line count is asserted first because the later checks index into the vector. The
 * first test uses ordinary values, the second very wide numbers and divisions that leave a
 * remainder.
 */
#include "app/display_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// getline drops the newline and adds no entry for a final one, so the count is the same with or
// without it; a test that cares must look at the raw text.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

struct StatusSetup {
    int64_t scores[kPopulationSize];
    Genome bestGenome{};
    StatusFigures figures;

    StatusSetup()
    {
        for (int64_t& score : scores)
            score = kUnsetScore;
        // The figures refer to this object's own members, so a copied StatusSetup would still
        // refer to the original's.
        figures.scores = scores;
        figures.bestGenome = &bestGenome;
    }
};

TEST(StatusTextTest, AfterTheTenthIterationOf256By256)
{
    StatusSetup setup;
    for (int slot = 0; slot < kPopulationSize; ++slot)
        setup.scores[slot] = 6'553'600 + slot * 1000;
    setup.bestGenome.circles[3].red = 1;      // coloured
    setup.bestGenome.circles[4].blue = -5;    // coloured
    setup.bestGenome.circles[5].radius = 40;  // no colour: not counted, whatever its radius
    setup.figures.iteration = 10;
    setup.figures.lastStoredScore = 6'572'600;
    setup.figures.bestScore = 6'553'600;
    setup.figures.pixelCount = 256 * 256;
    std::string text;

    FormatStatus(setup.figures, text);

    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0], "000000010  00000");
    EXPECT_EQ(lines[1], "6572600");
    // 6,553,600 / 65,536 pixels is 100, whose root is 10.0; 002 counts circles 3 and 4.
    EXPECT_EQ(lines[2], "6553600   10.0 002");
    EXPECT_EQ(lines[3], "6563100");  // (20 x 6,553,600 + 190,000) / 20
    EXPECT_EQ(lines[4], "000 6553600");
    EXPECT_EQ(lines[23], "019 6572600");
}

TEST(StatusTextTest, WideFiguresAndTruncatingDivisions)
{
    StatusSetup setup;
    setup.scores[0] = 39;  // the other 19 slots are still unset
    for (Circle& circle : setup.bestGenome.circles)
        circle.green = 1;
    setup.figures.iteration = 1'234'567'890;
    setup.figures.lastStoredScore = kUnsetScore;
    setup.figures.bestScore = 399;  // 399 / 100 = 3 in whole numbers: error sqrt(3)
    setup.figures.pixelCount = 100;
    std::string text;

    FormatStatus(setup.figures, text);

    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "1234567890  00000");
    EXPECT_EQ(lines[1], "10000000000000");
    // Keeping the fraction would give sqrt(3.99), printed as 2.0.
    EXPECT_EQ(lines[2], "399    1.7 150");
    EXPECT_EQ(lines[3], "9500000000001");  // (39 + 19 x 10^13) / 20, truncated
    EXPECT_EQ(lines[4], "000 39");
    EXPECT_EQ(lines[5], "001 10000000000000");
}

}  // namespace
