/*
 * Tests the evolution engine, whose candidate, population, scores, best genome and counters are
 * global variables. One iteration scores the candidate, stores it in a slot or not, reports a new
 * best to the host, and then mutates or recombines to get the next candidate. The tests set these
 * globals directly, seed the random source, run one or more iterations and compare the globals
 * afterwards. Expected candidates are found by seeding again and repeating the mutation or
 * recombination by hand. Longer runs check repeatability, stopping, counter wrap and resuming from
 * a snapshot.
 */
#include "evolution/evolution_loop.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "evolution/evolution_snapshot.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "evolution/mutation.h"
#include "evolution/random_source.h"

namespace {

bool SameGenome(const Genome& a, const Genome& b)
{
    // Compares raw bytes, which amounts to comparing all fields as long as Genome has no padding.
    return std::memcmp(&a, &b, sizeof(Genome)) == 0;
}

// Records the call-backs; stops after a given number of iterations.
class RecordingHost : public CEvolutionHostInterface {
public:
    explicit RecordingHost(int iterationsBeforeStop = 0) : iterationsBeforeStop(iterationsBeforeStop) {}

    void ShowNewBest() override
    {
        // Reads the engine's globals at the moment of the call, which lets a test check what was
        // already updated by then.
        newBestScores.push_back(bestScore);
        newBestSlot0Score.push_back(scores[0]);
    }
    void ShowStatus() override { statusIterations.push_back(iteration); }
    // The count is compared before it goes up: with 35, the first 35 queries return false and the
    // 36th returns true. The counter therefore ends one above the number of iterations run.
    bool StopRequested() override { return stopQueries++ >= iterationsBeforeStop; }

    int iterationsBeforeStop;
    int stopQueries = 0;
    std::vector<int64_t> newBestScores;
    std::vector<int64_t> newBestSlot0Score;  // the slot score as ShowNewBest sees it
    std::vector<int32_t> statusIterations;
};

// A one-pixel target (error, 0, 0): a genome of circles without colour scores error^2 on it.
class OnePixel {
public:
    // Only red differs from black. With a black rendering the squared error is error * error, for
    // example 900 for 30.
    explicit OnePixel(uint8_t error)
    {
        std::memset(target.pixels, 0, 3);
        target.pixels[0] = error;
    }
    CPixelImage target{1, 1, Rgb, false};
    CPixelImage rendering{1, 1, Rgb, false};
};

// Circle c of slot m holds (m, c, 0, ...): radius 0, so every slot scores like the all-zero genome
// and a recombined candidate names the slots it came from.
void FillPopulation()
{
    // Writes only the population. Scores, best genome and candidate keep their values, so a test
    // that needs matching scores has to set them itself.
    for (int slot = 0; slot < kPopulationSize; ++slot)
        for (int index = 0; index < kCircleCount; ++index)
            population[slot].circles[index] = {slot, index, 0, 0, 0, 0};
}

// The engine's state is shared by the whole process, so it is cleared on both sides of each test.
// The random source is seeded by the tests that depend on it.
class EvolutionLoopTest : public testing::Test {
protected:
    void SetUp() override { ResetEvolutionState(); }
    void TearDown() override { ResetEvolutionState(); }
};

TEST_F(EvolutionLoopTest, FirstIterationStoresTheZeroCandidateAsBest)
{
    OnePixel image(30);
    RecordingHost host;
    SeedRandom(1);
    RunIteration(image.target, image.rendering, host);

    // The zero candidate scores 30 * 30. Slot 0 is the first slot above that score, as unset slots
    // rank above real ones, so the other slots stay unset.
    EXPECT_EQ(scores[0], 900);
    for (int slot = 1; slot < kPopulationSize; ++slot)
        EXPECT_EQ(scores[slot], kUnsetScore) << slot;
    EXPECT_EQ(bestScore, 900);
    EXPECT_EQ(lastStoredScore, 900);
    EXPECT_TRUE(SameGenome(population[0], Genome{}));
    EXPECT_TRUE(SameGenome(bestGenome, Genome{}));
    // ShowNewBest runs once, after bestScore is set and before the slot is.
    EXPECT_EQ(host.newBestScores, std::vector<int64_t>{900});
    // Slot 0 still reads as unset inside the call, so a host must take the score from bestScore
    // and not from the slots.
    EXPECT_EQ(host.newBestSlot0Score, std::vector<int64_t>{kUnsetScore});
    EXPECT_EQ(iteration, 1);
    EXPECT_TRUE(host.statusIterations.empty());

    // The stored copy stays as it was; the candidate went on as seed 1's first mutation.
    Genome mutated = {};
    // These values follow from the exact draws after seed 1. Adding, dropping or reordering a draw
    // in the mutation changes them, and with them all seeded runs.
    mutated.circles[114] = {302, 31, 85, 0, 0, 0};
    mutated.circles[30].y = -20;
    EXPECT_TRUE(SameGenome(candidate, mutated));
}

TEST_F(EvolutionLoopTest, NewBestSeesItsRendering)
{
    CPixelImage target(7, 5, Rgb, false);
    CPixelImage rendering(7, 5, Rgb, false);
    std::memset(target.pixels, 90, target.PixelByteCount());
    candidate.circles[0] = {3, 2, 3, 40'000, 10'000, 0};

    // Scores bestGenome again with the reference scorer, into an image of its own, each time a new
    // best is reported. At that moment bestGenome, bestScore and the shared rendering must belong
    // together, so the engine may not mutate or draw anything else before the call.
    class CheckingHost : public RecordingHost {
    public:
        CheckingHost(const CPixelImage& target, const CPixelImage& rendering) : target(target), rendering(rendering) {}
        void ShowNewBest() override
        {
            RecordingHost::ShowNewBest();
            CPixelImage expected(target.width, target.height, Rgb, false);
            EXPECT_EQ(ScoreCandidateReference(bestGenome, target, expected), bestScore);
            EXPECT_EQ(std::memcmp(expected.pixels, rendering.pixels, expected.PixelByteCount()), 0);
        }
        const CPixelImage& target;
        const CPixelImage& rendering;
    };
    CheckingHost host(target, rendering);
    SeedRandom(5);
    for (int i = 0; i < 2'000; ++i)
        RunIteration(target, rendering, host);
    // Without a few new bests the checks inside the host would hardly have run.
    EXPECT_GT(host.newBestScores.size(), 3u);
}

TEST_F(EvolutionLoopTest, Ranking)
{
    // Both markers are negative, so expectedSlot >= 0 means that a store is expected.
    constexpr int kRecombined = -1;
    constexpr int kTied = -2;
    struct Row {
        const char* name;
        std::vector<int64_t> firstScores;  // the remaining slots hold restScore
        int64_t restScore;
        int64_t best;
        uint8_t error;     // the candidate scores error^2
        int expectedSlot;  // slot stored into, or kTied / kRecombined
        bool expectNewBest;
    };
    // The first slot that is not below the candidate decides: equal means a tie and no store,
    // above means a store there, and no such slot means recombination. With 25, 81, 81 and so on,
    // a score of 49 passes 25 and goes into slot 1, while 100 passes all slots. A new best must be
    // strictly below bestScore, so 16 against 16 is stored in slot 0 but not reported.
    const Row rows[] = {
        {"tie at slot 0 stores nothing", {81}, 100, 81, 9, kTied, false},
        {"tie at the first slot not below, though later slots are higher", {25, 81}, 100, 25, 9, kTied, false},
        {"stored at the first slot above", {25, 81}, 81, 25, 7, 1, false},
        {"below every slot and the best", {25, 81}, 81, 25, 4, 0, true},
        {"below every slot, equal to the best", {25, 81}, 81, 16, 4, 0, false},
        {"above every slot recombines", {25, 81}, 81, 25, 10, kRecombined, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetEvolutionState();
        FillPopulation();
        for (int slot = 0; slot < kPopulationSize; ++slot)
            scores[slot] = slot < static_cast<int>(row.firstScores.size()) ? row.firstScores[slot] : row.restScore;
        bestScore = row.best;
        // No row can produce 777, so an unwanted write to lastStoredScore shows.
        lastStoredScore = 777;
        iteration = 41;
        candidate = population[2];
        // Makes the candidate differ from all population entries, so a store can be seen in the
        // bytes. The circle keeps radius 0 and no colour, so the score stays error * error.
        candidate.circles[5] = {-1, -1, 0, 0, 0, 0};
        const Genome scored = candidate;
        const Genome bestBefore = bestGenome;
        const int64_t expectedScore = static_cast<int64_t>(row.error) * row.error;

        Genome expectedPopulation[kPopulationSize];
        std::memcpy(expectedPopulation, population, sizeof(population));
        int64_t expectedScores[kPopulationSize];
        std::memcpy(expectedScores, scores, sizeof(scores));
        if (row.expectedSlot >= 0) {
            // A store replaces that one slot. The slots behind it are not moved down, and the old
            // entry is lost.
            expectedPopulation[row.expectedSlot] = scored;
            expectedScores[row.expectedSlot] = expectedScore;
        }

        OnePixel image(row.error);
        RecordingHost host;
        SeedRandom(3);
        RunIteration(image.target, image.rendering, host);
        // Copied now, because the replay below overwrites the global candidate.
        const Genome next = candidate;

        EXPECT_EQ(std::memcmp(population, expectedPopulation, sizeof(population)), 0);
        EXPECT_EQ(std::memcmp(scores, expectedScores, sizeof(scores)), 0);
        EXPECT_EQ(lastStoredScore, row.expectedSlot >= 0 ? expectedScore : 777);
        if (row.expectNewBest) {
            EXPECT_EQ(host.newBestScores, std::vector<int64_t>{expectedScore});
            EXPECT_EQ(bestScore, expectedScore);
            EXPECT_TRUE(SameGenome(bestGenome, scored));
        } else {
            EXPECT_TRUE(host.newBestScores.empty());
            EXPECT_EQ(bestScore, row.best);
            EXPECT_TRUE(SameGenome(bestGenome, bestBefore));
        }
        EXPECT_EQ(iteration, 42);

        // The next candidate is the scored one mutated (after a store or a tie) or a recombination,
        // made from the population as it stands after the store.
        candidate = scored;
        // Seeding again with 3 gives the same draws only because scoring and ranking use none
        // themselves. A draw added before the mutation or recombination would break this
        // comparison.
        SeedRandom(3);
        if (row.expectedSlot == kRecombined)
            RecombineCandidate();
        else
            MutateCandidate();
        EXPECT_TRUE(SameGenome(next, candidate));
    }
}

TEST_F(EvolutionLoopTest, RecombinationWaitsForAllSlots)
{
    // A genome without colour scores error^2 on a one-pixel target; raising the error each iteration
    // gives a score above every real slot, which only an unset slot takes.
    FillPopulation();
    RecordingHost host;
    SeedRandom(11);
    // Scores rise as 1, 4, 9 up to 400, so each one is above all stored scores and can only go
    // into the next unset slot. The slots already hold genomes from FillPopulation, which shows
    // that the score and not the genome marks a slot as free.
    for (int step = 0; step < kPopulationSize; ++step) {
        SCOPED_TRACE(step);
        // The mutation may have given circles a colour, and a coloured circle could change the
        // score from error * error.
        for (Circle& circle : candidate.circles)
            circle.red = circle.green = circle.blue = 0;
        const Genome scored = candidate;
        const uint8_t error = static_cast<uint8_t>(step + 1);
        OnePixel image(error);
        RunIteration(image.target, image.rendering, host);
        EXPECT_EQ(scores[step], error * error);
        EXPECT_TRUE(SameGenome(population[step], scored));
        // Keeps the last step from reading past the end of scores.
        if (step + 1 < kPopulationSize) {
            EXPECT_EQ(scores[step + 1], kUnsetScore);
        }
    }
    // Only the first score was a new best; the later ones are all higher.
    EXPECT_EQ(host.newBestScores, std::vector<int64_t>{1});

    for (Circle& circle : candidate.circles)
        circle.red = circle.green = circle.blue = 0;
    Genome populationBefore[kPopulationSize];
    std::memcpy(populationBefore, population, sizeof(population));
    int64_t scoresBefore[kPopulationSize];
    std::memcpy(scoresBefore, scores, sizeof(scores));
    // 21 * 21 is 441, above the highest stored score of 400, and no slot is unset any more, so
    // this iteration has to recombine.
    OnePixel image(21);
    SeedRandom(12);
    RunIteration(image.target, image.rendering, host);
    const Genome next = candidate;
    EXPECT_EQ(std::memcmp(population, populationBefore, sizeof(population)), 0);
    EXPECT_EQ(std::memcmp(scores, scoresBefore, sizeof(scores)), 0);
    EXPECT_EQ(lastStoredScore, 400);
    SeedRandom(12);
    RecombineCandidate();
    EXPECT_TRUE(SameGenome(next, candidate));
}

TEST_F(EvolutionLoopTest, RecombinationTakesEachPositionFromItsDrawnSlot)
{
    FillPopulation();
    SeedRandom(1);
    RecombineCandidate();
    SeedRandom(1);
    for (int index = 0; index < kCircleCount; ++index) {
        // Two separate statements fix the order of the draws; within one expression the order
        // would be unspecified.
        const int32_t a = DrawRandom();
        const int32_t b = DrawRandom();
        // The second draw sets a bound from 1 to 20 and the first picks a slot below it, so low
        // slots are favoured: slot 0 is possible under any bound, slot 19 only when the bound is
        // 20. With a = 30 and b = 47 the bound is 8 and the slot is 6.
        const int slot = a % (b % kPopulationSize + 1);
        ASSERT_EQ(candidate.circles[index].x, slot) << "circle " << index;
        // A circle keeps its position; only the slot it comes from is drawn.
        ASSERT_EQ(candidate.circles[index].y, index) << "circle " << index;
    }
}

TEST_F(EvolutionLoopTest, StatusAfterEveryTenthIteration)
{
    OnePixel image(50);
    RecordingHost host(35);
    SeedRandom(4);
    RunEvolution(image.target, image.rendering, host);
    EXPECT_EQ(iteration, 35);
    // The host is asked before each iteration, and once more for the query that ends the run.
    EXPECT_EQ(host.stopQueries, 36);
    EXPECT_EQ(host.statusIterations, (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(EvolutionLoopTest, ImmediateStopRunsNoIteration)
{
    OnePixel image(50);
    std::memset(image.rendering.pixels, 0x5a, 3);
    lastStoredScore = 123;
    RecordingHost host(0);
    SeedRandom(4);
    // Looks at the first draw after seed 4; seeding again puts it back, so the last check can tell
    // whether the run used any draws.
    const int32_t nextDraw = DrawRandom();
    SeedRandom(4);
    RunEvolution(image.target, image.rendering, host);
    EXPECT_EQ(host.stopQueries, 1);
    // RunEvolution resets this value before it asks the host, so it changes even when no iteration
    // runs.
    EXPECT_EQ(lastStoredScore, kUnsetScore);
    EXPECT_EQ(iteration, 0);
    EXPECT_TRUE(SameGenome(candidate, Genome{}));
    for (int64_t score : scores)
        EXPECT_EQ(score, kUnsetScore);
    EXPECT_EQ(bestScore, kUnsetScore);
    EXPECT_TRUE(host.newBestScores.empty());
    EXPECT_TRUE(host.statusIterations.empty());
    EXPECT_EQ(image.rendering.pixels[0], 0x5a);
    EXPECT_EQ(DrawRandom(), nextDraw);
}

TEST_F(EvolutionLoopTest, IterationCounterWrapsAndTheLoopGoesOn)
{
    OnePixel image(50);
    RecordingHost host(20);
    // Five iterations reach INT32_MAX, the sixth wraps to INT32_MIN and the twentieth ends at
    // INT32_MIN + 14. The status test has to work for negative counts too.
    iteration = INT32_MAX - 5;
    SeedRandom(4);
    RunEvolution(image.target, image.rendering, host);
    // 2,147,483,643 .. 2,147,483,647, then -2,147,483,648 .. -2,147,483,634; one multiple of 10.
    EXPECT_EQ(iteration, INT32_MIN + 14);
    EXPECT_EQ(host.stopQueries, 21);
    EXPECT_EQ(host.statusIterations, (std::vector<int32_t>{-2'147'483'640}));
}

// The state a headless run reaches, for comparing runs.
struct RunState {
    EvolutionSnapshot evolution;
    int newBestCount;

    bool operator==(const RunState& other) const = default;
};

// A small picture with gradients and a few bright and dark blocks.
void PaintPicture(CPixelImage& picture)
{
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            // Rows are packed without padding, three bytes to a pixel.
            uint8_t* pixel = picture.pixels + (y * picture.width + x) * 3;
            // At 48 by 32 the gradients stay within a byte, at most 235 and 217; a picture wider
            // than 52 pixels would wrap around here.
            pixel[0] = static_cast<uint8_t>(x * 5);
            pixel[1] = static_cast<uint8_t>(y * 7);
            pixel[2] = static_cast<uint8_t>((x > 20 && y > 10 && y < 25) ? 240 : 30);
        }
    }
}

RunState RunHeadless(uint32_t seed, int iterations)
{
    // Resets and seeds before the run, so earlier runs in the same process have no influence. The
    // globals keep the end state afterwards; the snapshot is a copy of it.
    ResetEvolutionState();
    SeedRandom(seed);
    CPixelImage target(48, 32, Rgb, false);
    CPixelImage rendering(48, 32, Rgb, false);
    PaintPicture(target);
    RecordingHost host(iterations);
    RunEvolution(target, rendering, host);
    return RunState{TakeEvolutionSnapshot(), static_cast<int>(host.newBestScores.size())};
}

TEST_F(EvolutionLoopTest, SameSeedSamePictureSameState)
{
    constexpr int kIterations = 3'000;
    const RunState first = RunHeadless(20'261'230, kIterations);
    const RunState second = RunHeadless(20'261'230, kIterations);
    const RunState other = RunHeadless(20'261'231, kIterations);

    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first == other);
    // Different seeds already leave different random sources, which would make the states unequal
    // by themselves. Comparing the scores shows that the search itself took another course.
    EXPECT_NE(std::memcmp(first.evolution.scores, other.evolution.scores, sizeof(first.evolution.scores)), 0);
    EXPECT_EQ(first.evolution.iteration, kIterations);
    // The run did evolve: far below the black picture's score, with every slot filled.
    EXPECT_GT(first.newBestCount, 10);
    for (int64_t score : first.evolution.scores)
        EXPECT_LT(score, kUnsetScore);
}

TEST_F(EvolutionLoopTest, RestoredSnapshotContinuesTheRun)
{
    // 1,200 iterations in one go against 700, a snapshot, a reset with another seed, the snapshot put back
    // and 500 more: the run passes the 20-slot mark, so both mutation and recombination are crossed.
    CPixelImage target(48, 32, Rgb, false);
    CPixelImage rendering(48, 32, Rgb, false);
    PaintPicture(target);
    ResetEvolutionState();
    SeedRandom(77);
    RecordingHost whole(1'200);
    RunEvolution(target, rendering, whole);
    const EvolutionSnapshot expected = TakeEvolutionSnapshot();

    ResetEvolutionState();
    SeedRandom(77);
    RecordingHost first(700);
    RunEvolution(target, rendering, first);
    const EvolutionSnapshot middle = TakeEvolutionSnapshot();
    // Rules out a run that had already settled by iteration 700, for which resuming would prove
    // nothing.
    EXPECT_FALSE(middle == expected);

    ResetEvolutionState();
    // Another seed than the run's, so the right draws can only come from the snapshot.
    SeedRandom(78);
    ASSERT_TRUE(RestoreEvolutionSnapshot(middle));
    EXPECT_TRUE(TakeEvolutionSnapshot() == middle);
    RecordingHost second(500);
    // Continues instead of calling RunEvolution, which would first set lastStoredScore back to
    // unset and so lose part of the restored state.
    ContinueEvolution(target, rendering, second);
    EXPECT_TRUE(TakeEvolutionSnapshot() == expected);
    EXPECT_EQ(first.newBestScores.size() + second.newBestScores.size(), whole.newBestScores.size());
}

TEST_F(EvolutionLoopTest, SnapshotWithAnImpossibleRandomStateIsRefusedWhole)
{
    FillPopulation();
    SeedRandom(5);
    const EvolutionSnapshot before = TakeEvolutionSnapshot();
    EvolutionSnapshot broken = before;
    // This value would be acceptable by itself. It is changed as well so that a restore that
    // copied some fields before it found the bad index would show in the comparison below.
    broken.iteration = 1'234;
    broken.random.frontIndex = 31;
    EXPECT_FALSE(RestoreEvolutionSnapshot(broken));
    EXPECT_TRUE(TakeEvolutionSnapshot() == before);
}

TEST_F(EvolutionLoopTest, ResetRestoresStartValues)
{
    FillPopulation();
    // Each global is moved away from its start value first, so that a field the reset forgot
    // cannot pass by chance.
    candidate = population[1];
    bestGenome = population[2];
    scores[3] = 5;
    bestScore = 5;
    iteration = 99;
    lastStoredScore = 5;
    ResetEvolutionState();
    EXPECT_TRUE(SameGenome(candidate, Genome{}));
    EXPECT_TRUE(SameGenome(bestGenome, Genome{}));
    for (int slot = 0; slot < kPopulationSize; ++slot) {
        EXPECT_TRUE(SameGenome(population[slot], Genome{}));
        EXPECT_EQ(scores[slot], kUnsetScore);
    }
    EXPECT_EQ(bestScore, kUnsetScore);
    EXPECT_EQ(iteration, 0);
    EXPECT_EQ(lastStoredScore, kUnsetScore);
}

}  // namespace
