/*
 * Checks that a batch state survives encoding, decoding and a trip through a file, and that
 * damaged input is refused with a fitting reason. Two builders supply states, one for the
 * evolution and one for the fitting method; the tests encode them, edit bytes at known offsets and
 * decode the result. An edit aimed at a check behind the checksum is followed by FixChecksum,
 * otherwise the checksum would be the reason given. The evolution builder works through the
 * engine's global state, which it resets and reseeds on each call.
 */
#include "batch/state_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "evolution/evolution_loop.h"
#include "evolution/random_source.h"
#include "state_format1.h"
#include "support/picture_files.h"
#include "support/scratch_directory.h"

namespace {

// A state with every field different from its neighbours, so that a swapped or skipped field shows.
BatchState DistinctState()
{
    ResetEvolutionState();
    SeedRandom(91);
    // Moves the random source on by 45 draws, so that the snapshot holds a source in use and not a
    // freshly seeded one.
    for (int i = 0; i < 45; ++i)
        DrawRandom();
    BatchState state;
    state.width = 48;
    state.height = 31;
    state.pictureFingerprint = 0x0123'4567'89ab'cdefull;
    state.seed = 4'000'000'001u;
    state.bestIteration = 5'000'000'001;
    // Needs more than 32 bits: a count cut to its low half would come back as 9 and fail the
    // comparison.
    state.iteration = (int64_t{1} << 40) + 9;
    state.evolution = TakeEvolutionSnapshot();
    int32_t value = -5'000;
    // The counter is captured by reference, so the numbering runs on from genome to genome. Braced
    // initialisers are evaluated left to right, which gives the repeated increments a defined
    // order: the candidate's first circle gets -5000 to -4995 and its second starts at -4994.
    auto fill = [&value](Genome& genome) {
        for (Circle& circle : genome.circles)
            circle = {value++, value++, value++, value++, value++, value++};
    };
    fill(state.evolution.candidate);
    for (int slot = 0; slot < kPopulationSize; ++slot) {
        fill(state.evolution.population[slot]);
        state.evolution.scores[slot] = (int64_t{1} << 40) + slot * 3;
    }
    fill(state.evolution.bestGenome);
    // Negative and wider than 32 bits, so both the sign and the high half have to survive the
    // round trip.
    state.evolution.bestScore = -(int64_t{1} << 50);
    state.evolution.lastStoredScore = kUnsetScore;
    state.evolution.iteration = 9;  // the engine's counter wrapped as often as it goes
    return state;
}

// Re-computes the trailing checksum, so that a test reaches the checks behind it.
void FixChecksum(std::string& bytes)
{
    // The size passed counts the eight checksum bytes too, as in EncodeStateFormat1, which adds 8
    // before appending them. The result is written low byte first over the last eight bytes, so
    // the string must already have its final length, and at least 8 bytes.
    const uint64_t checksum = StateChecksum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (int i = 0; i < 8; ++i)
        bytes[bytes.size() - 8 + i] = static_cast<char>(checksum >> (8 * i));
}

bool Decode(const std::string& bytes, BatchState& state, std::string& reason)
{
    return DecodeState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), state, reason);
}

// Compares the circle counts before the circles, so memcmp never reads past the shorter list.
// Empty lists skip memcmp, since data() of an empty vector may be null. The evolution part is
// compared for a fit's state as well.
bool SameState(const BatchState& a, const BatchState& b)
{
    return a.width == b.width && a.height == b.height && a.pictureFingerprint == b.pictureFingerprint &&
           a.seed == b.seed && a.method == b.method && a.bestIteration == b.bestIteration &&
           a.iteration == b.iteration && a.evolution == b.evolution && a.fit.circleLimit == b.fit.circleLimit &&
           a.fit.refitCursor == b.fit.refitCursor && a.fit.circles.size() == b.fit.circles.size() &&
           (a.fit.circles.empty() ||
            std::memcmp(a.fit.circles.data(), b.fit.circles.data(), a.fit.circles.size() * sizeof(Circle)) == 0);
}

// A fitting method's state, its fields distinct as DistinctState's.
BatchState DistinctFitState()
{
    BatchState state;
    state.width = 48;
    state.height = 31;
    state.pictureFingerprint = 0x0123'4567'89ab'cdefull;
    state.seed = 4'000'000'001u;
    state.method = BatchMethod::Fit;
    state.bestIteration = 5'000'000'001;
    state.iteration = (int64_t{1} << 40) + 9;
    // Seven circles under a limit of 9, with the cursor at 6, the last valid position. The damaged
    // rows below step just over these bounds.
    state.fit.circleLimit = 9;
    state.fit.refitCursor = 6;
    int32_t value = -70'000;
    state.fit.circles.resize(7);
    for (Circle& circle : state.fit.circles)
        circle = {value++, value++, value++, value++, value++, value++};
    return state;
}

TEST(StateFileTest, RoundTripKeepsEveryField)
{
    const BatchState state = DistinctState();
    const std::string bytes = EncodeState(state);
    // EncodedStateSize is the length of an evolution's state; a fit's length depends on its circle
    // count and is checked further down.
    EXPECT_EQ(bytes.size(), EncodedStateSize());
    EXPECT_EQ(bytes.substr(0, 8), "VQNSTATE");
    // Fixed little-endian layout: the width follows magic and version.
    EXPECT_EQ(static_cast<uint8_t>(bytes[12]), 48);
    EXPECT_EQ(static_cast<uint8_t>(bytes[13]), 0);

    BatchState decoded;
    std::string reason;
    ASSERT_TRUE(Decode(bytes, decoded, reason)) << reason;
    EXPECT_TRUE(SameState(decoded, state));
    // Encoding the decoded state must give the same bytes, which also covers anything SameState
    // does not look at.
    EXPECT_EQ(EncodeState(decoded), bytes);

    test_support::ScratchDirectory scratch;
    const std::string path = scratch.Write("run.state", bytes);
    BatchState read;
    ASSERT_TRUE(ReadStateFile(path, read, reason)) << reason;
    EXPECT_TRUE(SameState(read, state));

    // A fit's state holds its circles, however many, and reads back the same.
    for (size_t count : {size_t{0}, size_t{7}, size_t{5000}}) {
        SCOPED_TRACE(count);
        BatchState fit = DistinctFitState();
        // Shrinks to none, keeps the seven, or appends 4993 copies of the given circle.
        fit.fit.circles.resize(count, Circle{1, 2, 3, 4, 5, 6});
        // A limit of 0 is accepted with 5000 circles, so 0 does not bound the count. With no
        // circles the cursor has to be 0.
        fit.fit.circleLimit = count == 5000 ? 0 : 9;
        fit.fit.refitCursor = count == 0 ? 0 : 6;
        const std::string fitBytes = EncodeState(fit);
        // 84 bytes are fixed and each circle adds six 32-bit fields: 84 bytes for none, 252 for 7
        // and 120084 for 5000.
        EXPECT_EQ(fitBytes.size(), 84 + 24 * count);
        ASSERT_TRUE(ReadStateFile(scratch.Write("fit.state", fitBytes), read, reason)) << reason;
        // At the first count, read still holds the evolution state from above while the fit's
        // evolution part is at its defaults, so decoding a fit must also replace what the target
        // held there.
        EXPECT_TRUE(SameState(read, fit));
        EXPECT_EQ(EncodeState(read), fitBytes);
    }
}

TEST(StateFileTest, DamagedFilesAreRefusedWithTheirReason)
{
    const std::string good = EncodeState(DistinctState());
    const size_t randomIndices = good.size() - 8 - 8;  // front and rear, before the checksum
    struct Row {
        const char* name;
        std::string bytes;
        const char* reason;  // the start of the reason
    };
    std::string wrongVersion = good;
    // Low byte of the version, right after the eight magic bytes. The checksum is left stale, so
    // the version has to be judged before it.
    wrongVersion[8] = 4;
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    std::string badIndex = good;
    // Low byte of the front index. The decoder must refuse 31, and the repaired checksum lets it
    // get that far.
    badIndex[randomIndices] = 31;
    FixChecksum(badIndex);
    BatchState ahead = DistinctState();
    ahead.bestIteration = ahead.iteration + 1;
    const std::string bestAhead = EncodeState(ahead);
    // Encoding does not refuse impossible counts, so these rows can be built with EncodeState and
    // carry a valid checksum.
    ahead.iteration = -1;
    ahead.bestIteration = 0;
    const std::string negative = EncodeState(ahead);
    std::string emptySize = good;
    std::memset(emptySize.data() + 12, 0, 4);
    FixChecksum(emptySize);
    const Row rows[] = {
        {"empty", "", "not a velquin-batch state file"},
        {"a picture", "BM6\x00\x00\x00", "not a velquin-batch state file"},
        {"magic only", good.substr(0, 8), "cut short"},
        {"cut inside the header", good.substr(0, 11), "cut short"},
        {"cut after the header", good.substr(0, 40), "cut short"},
        {"cut one byte short", good.substr(0, good.size() - 1), "cut short"},
        {"a byte too many", good + "x", "corrupt: longer"},
        {"another format", wrongVersion, "state format 4 is not supported"},
        {"best found after the last iteration", bestAhead, "corrupt: its iteration counts"},
        {"negative count", negative, "corrupt: its iteration counts"},
        {"one bit changed", flipped, "corrupt: its checksum"},
        {"impossible random source", badIndex, "corrupt: the random source"},
        {"empty working size", emptySize, "corrupt: the working size"},
    };
    // The fitting method's own checks.
    const std::string fitGood = EncodeState(DistinctFitState());
    std::string unknownMethod = good;
    // The method follows the 32 bytes of magic, version, size, fingerprint and seed.
    unknownMethod[32] = 2;
    FixChecksum(unknownMethod);
    // Changes a good fit's state before it is encoded, so the checksum matches and the fit's own
    // checks decide.
    const auto fitWith = [](auto change) {
        BatchState fit = DistinctFitState();
        change(fit);
        return EncodeState(fit);
    };
    std::string tooMany = fitGood;
    // Three bytes of 0x7f make 0x7f7f7f, which is 8355711. The file is far too short for that many
    // circles, yet the expected reason is the count, so the count is bounded before the length is
    // compared.
    tooMany[68] = 0x7f;  // the circle count's low bytes
    tooMany[69] = 0x7f;
    tooMany[70] = 0x7f;
    FixChecksum(tooMany);
    std::vector<Row> fitRows = {
        {"unknown method", unknownMethod, "corrupt: method 2 is unknown"},
        {"fit cut inside its counts", fitGood.substr(0, 60), "cut short"},
        {"fit cut inside its circles", fitGood.substr(0, fitGood.size() - 30), "cut short"},
        {"fit with a byte too many", fitGood + "x", "corrupt: longer"},
        {"fit with more circles than a state holds", tooMany, "corrupt: 8355711 circles are more than"},
        {"fit with more circles than its limit", fitWith([](BatchState& s) { s.fit.circleLimit = 6; }),
         "corrupt: its circle count"},
        {"fit refitting past its circles", fitWith([](BatchState& s) { s.fit.refitCursor = 7; }),
         "corrupt: its circle count"},
        {"fit with more circles than iterations", fitWith([](BatchState& s) { s.iteration = s.bestIteration = 6; }),
         "corrupt: more circles than iterations"},
        {"fit found its best after the last iteration",
         fitWith([](BatchState& s) { s.bestIteration = s.iteration + 1; }), "corrupt: its iteration counts"},
    };
    std::string fitFlipped = fitGood;
    // Byte 232 of 252 lies in the last circle, ahead of the eight checksum bytes.
    fitFlipped[fitGood.size() - 20] ^= 1;
    fitRows.push_back({"fit with one bit changed", fitFlipped, "corrupt: its checksum"});
    std::vector<Row> allRows(std::begin(rows), std::end(rows));
    allRows.insert(allRows.end(), fitRows.begin(), fitRows.end());
    for (const Row& row : allRows) {
        SCOPED_TRACE(row.name);
        BatchState state = DistinctState();
        state.seed = 17;
        std::string reason;
        EXPECT_FALSE(Decode(row.bytes, state, reason));
        // rfind from position 0 matches only at the start, so this is a prefix test; the reason
        // may go on with details.
        EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << reason;
        EXPECT_EQ(state.seed, 17u);  // unchanged
    }
}

// States of format 2, the evolution's without a method, load as the evolution's.
TEST(StateFileTest, FormatTwoStatesStillLoad)
{
    const BatchState state = DistinctState();
    std::string bytes = EncodeState(state);
    // Without these four bytes the layout is format 2's. The checksum must be repaired after the
    // erase, because its position is taken from the end of the string.
    bytes.erase(32, 4);  // the method
    bytes[8] = 2;
    FixChecksum(bytes);
    BatchState decoded;
    // Preset to the other method, so the decoder has to set the evolution itself and cannot leave
    // the field alone.
    decoded.method = BatchMethod::Fit;
    std::string reason;
    ASSERT_TRUE(Decode(bytes, decoded, reason)) << reason;
    EXPECT_TRUE(SameState(decoded, state));
    EXPECT_EQ(EncodeState(decoded), EncodeState(state));
}

// States of format 1 load: their 32-bit counts, wrapped past 2^31 by the engine, are read as unsigned.
TEST(StateFileTest, FormatOneStatesStillLoad)
{
    BatchState state = DistinctState();
    const uint32_t wrapped = 3'000'000'000u;
    const std::string bytes = test_support::EncodeStateFormat1(state, wrapped - 40, wrapped);
    // The current format has 12 bytes more: four for the method and four for each of the two
    // counts widened to 64 bits.
    EXPECT_EQ(bytes.size() + 12, EncodedStateSize());
    BatchState decoded;
    std::string reason;
    ASSERT_TRUE(Decode(bytes, decoded, reason)) << reason;
    EXPECT_EQ(decoded.iteration, 3'000'000'000);
    EXPECT_EQ(decoded.bestIteration, 2'999'999'960);
    // As a signed 32-bit value, 3000000000 is -1294967296. The engine's counter keeps that wrapped
    // form while the batch's own count is read as unsigned.
    state.evolution.iteration = static_cast<int32_t>(wrapped);
    EXPECT_TRUE(decoded.evolution == state.evolution);
    // Written again, it is a state of the current format.
    const std::string again = EncodeState(decoded);
    EXPECT_EQ(again.size(), EncodedStateSize());
    EXPECT_EQ(static_cast<uint8_t>(again[8]), kStateFormatVersion);
    ASSERT_TRUE(Decode(again, state, reason)) << reason;
    EXPECT_TRUE(SameState(state, decoded));
}

TEST(StateFileTest, ReadingAMissingOrOversizedFile)
{
    test_support::ScratchDirectory scratch;
    BatchState state;
    std::string reason;
    EXPECT_FALSE(ReadStateFile(scratch.Path() + "/none.state", state, reason));
    EXPECT_EQ(reason.rfind("cannot open: ", 0), 0u) << reason;

    // Far longer than a state: read only up to one byte past it, and refused.
    const std::string path = scratch.Write("big.state", EncodeState(DistinctState()) + std::string(1 << 20, 'z'));
    EXPECT_FALSE(ReadStateFile(path, state, reason));
    EXPECT_EQ(reason.rfind("corrupt: longer", 0), 0u) << reason;
}

TEST(StateFileTest, FingerprintSeesEveryPixelAndTheShape)
{
    CPixelImage a(4, 3, Rgb, false);
    CPixelImage b(4, 3, Rgb, false);
    // As many pixels as a, with the same values, so only the swapped width and height can tell the
    // two fingerprints apart.
    CPixelImage c(3, 4, Rgb, false);
    std::memset(a.pixels, 9, a.PixelByteCount());
    std::memset(b.pixels, 9, b.PixelByteCount());
    std::memset(c.pixels, 9, c.PixelByteCount());
    EXPECT_EQ(PictureFingerprint(a), PictureFingerprint(b));
    EXPECT_NE(PictureFingerprint(a), PictureFingerprint(c));
    // Changes the very last byte, which a hash that stopped short of the end would miss.
    b.pixels[b.PixelByteCount() - 1] = 10;
    EXPECT_NE(PictureFingerprint(a), PictureFingerprint(b));
}

}  // namespace
