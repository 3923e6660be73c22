#include "evolution/mutation.h"

#include <cstdint>

#include "evolution/genome.h"
#include "evolution/random_source.h"

namespace {

constexpr int kEditKindCount = 30;
constexpr int kMaxEdits = 30;
constexpr int32_t kPositionStepDivisor = 100'000'000;  // steps of -21 .. 21
constexpr int32_t kColourStepDivisor = 1'000'000;      // steps of -2,147 .. 2,147
constexpr int32_t kColourLimit = 65'536;
constexpr int32_t kNewCircleRange = 400;
constexpr int32_t kNewRadiusRange = 100;

// 32-bit two's-complement addition without signed overflow.
int32_t AddWrapping(int32_t value, int32_t step)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(step));
}

// Integer division truncates toward zero, as the step sizes require.
int32_t PositionStep()
{
    return DrawSignedRandom() / kPositionStepDivisor;
}

void ChangeColour(int32_t& colour)
{
    colour = AddWrapping(colour, DrawSignedRandom() / kColourStepDivisor);
    if (colour < -kColourLimit)
        colour = -kColourLimit;
    else if (colour > kColourLimit)
        colour = kColourLimit;
}

void ApplyEdit(Circle& circle, int kind)
{
    switch (kind) {
        case 0:
            circle.x = AddWrapping(circle.x, PositionStep());
            break;
        case 1:
            circle.y = AddWrapping(circle.y, PositionStep());
            break;
        case 2:
            circle.radius = AddWrapping(circle.radius, PositionStep());
            if (circle.radius < 0)
                circle.radius = 0;
            break;
        case 3:
            ChangeColour(circle.red);
            break;
        case 4:
            ChangeColour(circle.green);
            break;
        case 5:
            ChangeColour(circle.blue);
            break;
        case 6: {
            // The slot is drawn before the source circle, which is independent of the edited one.
            const int slot = DrawRandom() % kPopulationSize;
            const int source = DrawRandom() % kCircleCount;
            circle = population[slot].circles[source];
            break;
        }
        case 7:
            // A new circle without colour: it changes no pixel until colour edits reach it.
            circle.x = DrawRandom() % kNewCircleRange;
            circle.y = DrawRandom() % kNewCircleRange;
            circle.radius = DrawRandom() % kNewRadiusRange;
            circle.red = 0;
            circle.green = 0;
            circle.blue = 0;
            break;
        default:
            // Kinds 8 and above are empty edits; they keep the average change small.
            break;
    }
}

}  // namespace

void MutateCandidate()
{
    const int editCount = DrawRandom() % kMaxEdits + 1;
    for (int edit = 0; edit < editCount; ++edit) {
        const int circleIndex = DrawRandom() % kCircleCount;
        const int kind = DrawRandom() % kEditKindCount;
        ApplyEdit(candidate.circles[circleIndex], kind);
    }
}
