#include "batch/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Any width, any figures: the line fits in one column less than the terminal has, keeps the iteration
// and the error's share of its worst value, and never shows the raw score.
TEST(ProgressLineTest, FitsTheTerminalWidth)
{
    ProgressFigures early;
    early.iteration = 412;
    early.iterationsThisRun = 412;
    early.seconds = 0.25;
    early.error = 61.2;
    early.bestScore = 987654321;
    ProgressFigures late = early;
    late.iteration = 5000000000123;
    late.iterationsThisRun = 2147483647;
    late.seconds = 86400.0 * 3;
    late.error = 765;
    late.fraction = 0.999;
    ProgressFigures bounded = early;
    bounded.fraction = 0.42;

    for (const int columns : {80, 120, 60, 40, 24, 10, 0}) {
        for (const ProgressFigures& figures : {early, late, bounded}) {
            const std::string line = FormatTerminalLine(figures, columns);
            SCOPED_TRACE(testing::Message() << columns << " columns: " << line);
            EXPECT_LE(line.size(), static_cast<size_t>((columns > 0 ? columns : 80) - 1));
            EXPECT_EQ(line.find(std::to_string(figures.bestScore)), std::string::npos);
            EXPECT_EQ(line.find('\n'), std::string::npos);
            if (columns >= 40) {
                EXPECT_NE(line.find(std::to_string(figures.iteration)), std::string::npos);
                EXPECT_NE(line.find('%'), std::string::npos);
            }
            if (columns >= 60 && figures.fraction >= 0) {
                EXPECT_NE(line.find(" left"), std::string::npos);
            }
        }
    }
    // Wide enough, the whole picture: the words of the scale and a bar.
    EXPECT_NE(FormatTerminalLine(bounded, 120).find("(8.0% of worst)"), std::string::npos);
    EXPECT_NE(FormatTerminalLine(bounded, 120).find("[#"), std::string::npos);
    EXPECT_NE(FormatTerminalLine(bounded, 80).find("42%  0:01 left"), std::string::npos);
}

TEST(ProgressLineTest, PlainLineTellsTheTimeLeftOfABound)
{
    ProgressFigures figures;
    figures.iteration = 30000;
    figures.iterationsThisRun = 20000;
    figures.seconds = 10;
    figures.error = 7.65;
    EXPECT_EQ(FormatPlainLine(figures), "iteration 30000, 2000 it/s, error 7.65 (1.0% of worst), elapsed 0:10");
    figures.fraction = 0.25;
    EXPECT_EQ(FormatPlainLine(figures),
              "iteration 30000, 2000 it/s, error 7.65 (1.0% of worst), elapsed 0:10, 25% of the bound, 0:30 left");
    // A countdown rounds up: 1.5 s left is 0:02, and 0:00 is said only at the bound.
    figures.seconds = 4.5;
    figures.fraction = 0.75;
    EXPECT_NE(FormatPlainLine(figures).find("elapsed 0:04, 75% of the bound, 0:02 left"), std::string::npos);
    figures.fraction = 1;
    EXPECT_NE(FormatPlainLine(figures).find("100% of the bound, 0:00 left"), std::string::npos);
    figures.seconds = 4000;
    figures.fraction = 0.5;
    EXPECT_EQ(FormatSummary(figures), "iteration 30000, error 7.65 (1.0% of worst), 5 it/s, 1:06:40");
}

}  // namespace
