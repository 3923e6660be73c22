#include <cstddef>
#include <cstdint>

#include "evolution/fitness.h"

namespace {

// True when pixel (px, py) lies strictly inside the circle: (px - x)^2 + (py - y)^2 < radius^2, decided
// exactly for every 32-bit field value. Each offset's magnitude is below 2^32, so its square fits in an
// unsigned 64-bit word; radius^2 is below 2^62, and the sum is only formed once it cannot wrap.
bool Covers(const Circle& circle, int32_t px, int32_t py)
{
    if (circle.radius <= 0)
        return false;
    const int64_t dx = static_cast<int64_t>(px) - circle.x;
    const int64_t dy = static_cast<int64_t>(py) - circle.y;
    const uint64_t absDx = static_cast<uint64_t>(dx < 0 ? -dx : dx);
    const uint64_t absDy = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const uint64_t radius = static_cast<uint64_t>(circle.radius);
    const uint64_t radiusSquared = radius * radius;
    const uint64_t dxSquared = absDx * absDx;
    if (dxSquared >= radiusSquared)
        return false;
    return absDy * absDy < radiusSquared - dxSquared;
}

// Floor division by 256 of a two's-complement sum, clamped to one byte.
uint8_t ChannelValue(uint32_t sum)
{
    const int32_t shifted = static_cast<int32_t>(sum) >> 8;
    if (shifted < 0)
        return 0;
    if (shifted > 255)
        return 255;
    return static_cast<uint8_t>(shifted);
}

// The evaluation reads and writes three bytes per pixel of two images of one size; anything else (a grey
// image, a size mismatch, a missing buffer) is refused rather than read or written past its end.
bool FormatsFit(const CPixelImage& target, const CPixelImage& rendering)
{
    return target.width == rendering.width && target.height == rendering.height && target.bytesPerPixel == 3 &&
           rendering.bytesPerPixel == 3 && target.pixels != nullptr && rendering.pixels != nullptr;
}

int32_t AbsoluteDifference(uint8_t a, uint8_t b)
{
    return a > b ? a - b : b - a;
}

}  // namespace

int64_t ScoreCandidateReference(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    int64_t total = 0;
    if (target.width <= 0 || target.height <= 0 || !FormatsFit(target, rendering))
        return total;
    constexpr size_t bytesPerPixel = 3;
    for (int32_t py = 0; py < target.height; ++py) {
        for (int32_t px = 0; px < target.width; ++px) {
            // The channel sums wrap as 32-bit two's complement, so colours far beyond the mutation's
            // clamps stay defined.
            uint32_t sum0 = 0;
            uint32_t sum1 = 0;
            uint32_t sum2 = 0;
            for (const Circle& circle : genome.circles) {
                if (Covers(circle, px, py)) {
                    sum0 += static_cast<uint32_t>(circle.red);
                    sum1 += static_cast<uint32_t>(circle.green);
                    sum2 += static_cast<uint32_t>(circle.blue);
                }
            }
            const size_t offset =
                (static_cast<size_t>(py) * static_cast<size_t>(rendering.width) + static_cast<size_t>(px)) *
                bytesPerPixel;
            uint8_t* out = rendering.pixels + offset;
            const uint8_t* in = target.pixels + offset;
            out[0] = ChannelValue(sum0);
            out[1] = ChannelValue(sum1);
            out[2] = ChannelValue(sum2);
            const int64_t error = AbsoluteDifference(out[0], in[0]) + AbsoluteDifference(out[1], in[1]) +
                                  AbsoluteDifference(out[2], in[2]);
            total += error * error;
        }
    }
    return total;
}
