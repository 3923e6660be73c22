// The benchmarks' floor passes, which copy a finished rendering and measure its error, on every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "copy_floor.h"
#include "fitness_cases.h"

namespace {

using fitness_cases::FillRandom;
using fitness_cases::GuardedImage;

// The floor passes have no threads.
std::vector<fitness_cases::Evaluation> SingleThreadedPaths()
{
    std::vector<fitness_cases::Evaluation> paths;
    for (const fitness_cases::Evaluation& evaluation : fitness_cases::FastEvaluations())
        if (evaluation.threads == 1)
            paths.push_back(evaluation);
    return paths;
}

using FloorPassTest = fitness_cases::EvaluationTest;

TEST_P(FloorPassTest, CopiesTheSourceAndMeasuresItsError)
{
    struct Floor {
        const char* name;
        int64_t (*pass)(FitnessPath, const CPixelImage&, const CPixelImage&, CPixelImage&);
    };
    const Floor floors[] = {{"copy and measure", BenchSupport::CopyAndMeasure},
                            {"row steps", BenchSupport::WriteAndMeasure}};
    struct Size {
        int32_t width, height;
        bool extreme;  // every pixel as far from the target as it can be: the widest lane sums
    };
    // Widths 1 and 3 are below the four-pixel step, so the scalar tail does all the work. At 13 x
    // 3 the row pass takes three steps and leaves one pixel, but in the last row, with 39 bytes
    // left, the step at pixel 8 would need 24 + 16 = 40, so five pixels go to the tail.
    const Size sizes[] = {{1, 3, false},  {13, 3, false}, {48, 3, false},
                          {61, 3, false}, {3, 1, false},  {100, 100, true}};
    std::mt19937 random(11);
    for (const Floor& floor : floors) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(floor.name) + " " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            GuardedImage target(size.width, size.height);
            GuardedImage source(size.width, size.height);
            FillRandom(target, random);
            FillRandom(source, random);
            if (size.extreme) {
                // Each pixel then errs by 3 * 255 = 765, squared 585225; over 10000 pixels that is
                // 5852250000, more than 32 bits hold, so a total kept too narrow shows up here.
                std::fill(target.image().pixels, target.image().pixels + target.image().PixelByteCount(), 255);
                std::fill(source.image().pixels, source.image().pixels + source.image().PixelByteCount(), 0);
            }
            int64_t expected = 0;
            for (size_t i = 0; i < target.image().PixelByteCount(); i += 3) {
                // The channel differences are added before squaring: differences of 1, 2 and 3
                // give 6 * 6 = 36, not 1 + 4 + 9 = 14.
                int64_t error = 0;
                for (size_t c = 0; c < 3; ++c)
                    error += std::abs(int(source.image().pixels[i + c]) - int(target.image().pixels[i + c]));
                expected += error * error;
            }
            GuardedImage rendering(size.width, size.height);
            EXPECT_EQ(floor.pass(GetParam().path, source.image(), target.image(), rendering.image()), expected);
            EXPECT_TRUE(rendering.Pixels() == source.Pixels());
            // A vector step stores 16 bytes for 12 bytes of pixels, so one taken too close to the
            // end would write past the rendering while its pixels and error still came out right.
            EXPECT_TRUE(rendering.GuardsIntact());
        }
    }
}

// The passes tell only Portable from the rest; every other path given here reaches the dynamically
// dispatched code.
INSTANTIATE_TEST_SUITE_P(EveryPath, FloorPassTest, testing::ValuesIn(SingleThreadedPaths()), fitness_cases::NameOf);

}  // namespace
