#pragma once

// What the fitness tests share: the evaluations they run over (the per-pixel reference and every fast
// path, that is the portable path and the dispatched path forced to each SIMD target this machine has,
// each on one thread and on several), images with guard bytes around their pixels, random genomes, and a
// fixture that compares a path with the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "hwy/targets.h"
#include "image/pixel_image.h"

namespace fitness_cases {

struct Evaluation {
    std::string name;
    bool reference;
    FitnessPath path;
    int64_t target;  // the SIMD target forced for the dispatched path, 0 for none
    int threads;
};

inline void PrintTo(const Evaluation& evaluation, std::ostream* out)
{
    *out << evaluation.name;
}

// Thread counts that split pictures into bands of one pair, of unequal sizes, and into fewer bands than
// asked for when a picture has few rows.
inline const int kThreadCounts[] = {1, 2, 3, 4, 8};

inline std::vector<Evaluation> FastEvaluations()
{
    std::vector<Evaluation> evaluations;
    for (int threads : kThreadCounts) {
        const std::string suffix = threads == 1 ? "" : "Threads" + std::to_string(threads);
        evaluations.push_back({"Portable" + suffix, false, FitnessPath::Portable, 0, threads});
        for (int64_t target : hwy::SupportedAndGeneratedTargets())
            evaluations.push_back({std::string("Dispatched") + hwy::TargetName(target) + suffix, false,
                                   FitnessPath::Dispatched, target, threads});
    }
    return evaluations;
}

inline std::vector<Evaluation> AllEvaluations()
{
    std::vector<Evaluation> evaluations = {{"Reference", true, FitnessPath::Dispatched, 0, 1}};
    for (const Evaluation& fast : FastEvaluations())
        evaluations.push_back(fast);
    return evaluations;
}

inline std::string NameOf(const testing::TestParamInfo<Evaluation>& info)
{
    return info.param.name;
}

// Runs each test with its evaluation's target and thread count in force.
class EvaluationTest : public testing::TestWithParam<Evaluation> {
protected:
    void SetUp() override
    {
        if (GetParam().target != 0)
            hwy::SetSupportedTargetsForTest(GetParam().target);
        SetFitnessThreads(GetParam().threads);
    }
    void TearDown() override
    {
        SetFitnessThreads(0);
        hwy::SetSupportedTargetsForTest(0);
    }

    int64_t Score(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
    {
        if (GetParam().reference)
            return ScoreCandidateReference(genome, target, rendering);
        return ScoreGenomeOnPath(GetParam().path, genome, target, rendering);
    }
};

inline constexpr size_t kGuardBytes = 64;
inline constexpr uint8_t kGuardValue = 0xC3;
inline constexpr uint8_t kStaleValue = 0x5A;

// An Rgb image whose pixels sit inside a larger buffer, with guard bytes on both sides.
class GuardedImage {
public:
    GuardedImage(int32_t width, int32_t height)
        : bytes_(static_cast<size_t>(width) * static_cast<size_t>(height) * 3),
          storage_(bytes_ + 2 * kGuardBytes, kGuardValue),
          image_(width, height, Rgb, true)
    {
        image_.pixels = storage_.data() + kGuardBytes;
        std::fill(image_.pixels, image_.pixels + bytes_, kStaleValue);
    }

    CPixelImage& image() { return image_; }
    std::vector<uint8_t> Pixels() const { return {image_.pixels, image_.pixels + bytes_}; }

    bool GuardsIntact() const
    {
        const auto intact = [](uint8_t value) { return value == kGuardValue; };
        return std::all_of(storage_.begin(), storage_.begin() + kGuardBytes, intact) &&
               std::all_of(storage_.end() - kGuardBytes, storage_.end(), intact);
    }

private:
    size_t bytes_;
    std::vector<uint8_t> storage_;
    CPixelImage image_;
};

inline void FillRandom(GuardedImage& target, std::mt19937& random)
{
    CPixelImage& image = target.image();
    const size_t bytes = image.PixelByteCount();
    for (size_t i = 0; i < bytes; ++i)
        image.pixels[i] = static_cast<uint8_t>(random());
}

inline Circle MakeCircle(int32_t x, int32_t y, int32_t radius, int32_t red, int32_t green, int32_t blue)
{
    return Circle{x, y, radius, red, green, blue};
}

// Circles like those the mutation produces, around and beyond an image of the given size.
inline Circle PlausibleCircle(std::mt19937& random, int32_t width, int32_t height)
{
    std::uniform_int_distribution<int32_t> x(-width / 2 - 20, width + width / 2 + 20);
    std::uniform_int_distribution<int32_t> y(-height / 2 - 20, height + height / 2 + 20);
    std::uniform_int_distribution<int32_t> radius(-3, std::max(width, height));
    std::uniform_int_distribution<int32_t> colour(-65'536, 65'536);
    return MakeCircle(x(random), y(random), radius(random), colour(random), colour(random), colour(random));
}

// Any bit pattern: far-off centres, radii up to the 32-bit limit, colours that make the sums wrap.
inline Circle WildCircle(std::mt19937& random)
{
    const auto any = [&] { return static_cast<int32_t>(random()); };
    return MakeCircle(any(), any(), any(), any(), any(), any());
}

// Genomes that mix plausible circles, wild ones and all-zero ones.
inline Genome RandomGenome(std::mt19937& random, int32_t width, int32_t height)
{
    Genome genome{};
    std::uniform_int_distribution<int> kind(0, 9);
    for (Circle& circle : genome.circles) {
        const int k = kind(random);
        if (k < 6)
            circle = PlausibleCircle(random, width, height);
        else if (k < 8)
            circle = WildCircle(random);
    }
    return genome;
}

// Tests that hold a path under test to the reference's score and bytes.
class ReferenceMatchTest : public EvaluationTest {
protected:
    // Scores genome with the reference and with the path under test; both renderings start from the same
    // stale bytes, so a pixel that the fast path skips shows as a difference.
    void ExpectSameAsReference(const Genome& genome, GuardedImage& target)
    {
        ExpectSameAsReference(genome, target,
                              [&](CPixelImage& rendering) { return Score(genome, target.image(), rendering); });
    }

    // The same with score(rendering) in place of the path under test.
    template <class ScoreInto>
    void ExpectSameAsReference(const Genome& genome, GuardedImage& target, const ScoreInto& score)
    {
        const int32_t width = target.image().width;
        const int32_t height = target.image().height;
        GuardedImage expected(width, height);
        GuardedImage actual(width, height);
        const int64_t expectedScore = ScoreCandidateReference(genome, target.image(), expected.image());
        const int64_t actualScore = score(actual.image());
        EXPECT_EQ(actualScore, expectedScore);
        EXPECT_TRUE(actual.Pixels() == expected.Pixels()) << "renderings differ";
        EXPECT_TRUE(actual.GuardsIntact()) << "write outside the rendering";
    }
};

}  // namespace fitness_cases
