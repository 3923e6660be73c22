// The per-row loops of the picture conversion, compiled once per SIMD instruction set and chosen at run
// time. Each runs whole vectors first and finishes the remaining pixels one by one.
#include "gui/picture_rows.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so it must keep
// naming this very file.
#define HWY_TARGET_INCLUDE "gui/picture_rows.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace velquin_picture {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SwapRow(const uint8_t* source, uint8_t* target, size_t width)
{
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t x = 0;
    // The bound keeps each load and store inside the row. With 16 lanes and a width of 20, one
    // pass takes pixels 0 to 15 and the loop below takes 16 to 19; a row narrower than one vector
    // is done entirely below.
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(d)> s0, s1, s2;
        // The load splits the pixels into three vectors, one per channel, so storing them in
        // reverse order is the whole swap.
        hn::LoadInterleaved3(d, source + 3 * x, s0, s1, s2);
        hn::StoreInterleaved3(s2, s1, s0, d, target + 3 * x);
    }
    for (; x < width; ++x) {
        // Holding s0 before the first write keeps the result right even when source and target are
        // the same row.
        const uint8_t s0 = source[3 * x];
        target[3 * x] = source[3 * x + 2];
        target[3 * x + 1] = source[3 * x + 1];
        target[3 * x + 2] = s0;
    }
}

void SpreadRow(const uint8_t* source, uint8_t* target, size_t width)
{
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        const auto v = hn::LoadU(d, source + x);
        hn::StoreInterleaved3(v, v, v, d, target + 3 * x);
    }
    for (; x < width; ++x) {
        const uint8_t v = source[x];
        target[3 * x] = v;
        target[3 * x + 1] = v;
        target[3 * x + 2] = v;
    }
}

// The target advances four bytes for every three read, so a row cannot be expanded in place:
// writing pixel 1 fills bytes 4 to 7, while pixel 2 is still to be read from bytes 6 to 8.
void ExpandRow(const uint8_t* source, uint8_t* target, size_t width)
{
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(d)> b, g, r;
        hn::LoadInterleaved3(d, source + 3 * x, b, g, r);
        hn::StoreInterleaved4(b, g, r, zero, d, target + 4 * x);
    }
    for (; x < width; ++x) {
        target[4 * x] = source[3 * x];
        target[4 * x + 1] = source[3 * x + 1];
        target[4 * x + 2] = source[3 * x + 2];
        target[4 * x + 3] = 0;
    }
}

void CopyBytes(const uint8_t* source, uint8_t* target, size_t count)
{
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    // Four vectors go per pass. With 16 lanes a pass moves 64 bytes, so a count of 150 takes two
    // passes and leaves 22 bytes to the loop below.
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        const auto a = hn::LoadU(d, source + i);
        const auto b = hn::LoadU(d, source + i + lanes);
        const auto c = hn::LoadU(d, source + i + 2 * lanes);
        const auto e = hn::LoadU(d, source + i + 3 * lanes);
        hn::StoreU(a, d, target + i);
        hn::StoreU(b, d, target + i + lanes);
        hn::StoreU(c, d, target + i + 2 * lanes);
        hn::StoreU(e, d, target + i + 3 * lanes);
    }
    for (; i < count; ++i)
        target[i] = source[i];
}

}  // namespace HWY_NAMESPACE
}  // namespace velquin_picture
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velquin_picture {
// Each export builds a table of the versions compiled above, which the dispatch calls below index
// by the processor's abilities. HWY_ONCE keeps the tables and public functions to one definition
// despite the repeated inclusion.
HWY_EXPORT(SwapRow);
HWY_EXPORT(SpreadRow);
HWY_EXPORT(ExpandRow);
HWY_EXPORT(CopyBytes);
}  // namespace velquin_picture

void SwapPictureRow(const uint8_t* source, uint8_t* target, size_t width)
{
    HWY_DYNAMIC_DISPATCH(velquin_picture::SwapRow)(source, target, width);
}

void SpreadPictureRow(const uint8_t* source, uint8_t* target, size_t width)
{
    HWY_DYNAMIC_DISPATCH(velquin_picture::SpreadRow)(source, target, width);
}

void ExpandPictureRow(const uint8_t* source, uint8_t* target, size_t width)
{
    HWY_DYNAMIC_DISPATCH(velquin_picture::ExpandRow)(source, target, width);
}

void CopyPictureBytes(const uint8_t* source, uint8_t* target, size_t count)
{
    HWY_DYNAMIC_DISPATCH(velquin_picture::CopyBytes)(source, target, count);
}
#endif
