// The conversion loops, compiled once per SIMD instruction set and chosen at run time. Every kernel runs
// whole vectors first and finishes the remaining pixels one by one with the same formula.
#include "image_processor/convert_kernels.h"

#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further SIMD target, so the define must come
// before that include and must follow the file if it is renamed or moved.
#define HWY_TARGET_INCLUDE "image_processor/convert_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

// Code from here to HWY_AFTER_NAMESPACE is compiled with the current target's instruction set.
// HWY_NAMESPACE has a different name per target, which keeps the repeated definitions apart.
HWY_BEFORE_NAMESPACE();
namespace velquin_convert {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Grey formulas on 32-bit lanes, each with its one-pixel form for the remainder. The weighted one has
// the BT.601 luma weights in 15-bit fixed point; they sum to 32768, so the result never exceeds 255.
struct WeightedGray {
    // Adding 16384, half of 32768, rounds to nearest. Pure red 255 gives (2498235 + 16384) >> 15 =
    // 76; white gives 8372224 >> 15 = 255.
    static uint8_t Of(uint32_t r, uint32_t g, uint32_t b)
    {
        return static_cast<uint8_t>((9797 * r + 19235 * g + 3736 * b + 16384) >> 15);
    }
    template <class D, class V>
    static V Of(D d, V r, V g, V b)
    {
        // The largest sum, 8372224, is far below the signed 32-bit limit. The integer steps equal
        // those of the one-pixel form, so a pixel's grey does not depend on which loop handles it.
        const V sum = hn::Add(hn::Add(hn::Mul(r, hn::Set(d, 9797)), hn::Mul(g, hn::Set(d, 19235))),
                              hn::Add(hn::Mul(b, hn::Set(d, 3736)), hn::Set(d, 16384)));
        return hn::ShiftRight<15>(sum);
    }
};

// The weights 1, 2 and 1 sum to 4 and the added 2 rounds to nearest: (10, 20, 31) gives 83 >> 2 =
// 20, and white gives 1022 >> 2 = 255.
struct FastGray {
    static uint8_t Of(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint8_t>((r + 2 * g + b + 2) >> 2); }
    template <class D, class V>
    static V Of(D d, V r, V g, V b)
    {
        return hn::ShiftRight<2>(hn::Add(hn::Add(r, hn::Add(g, g)), hn::Add(b, hn::Set(d, 2))));
    }
};

// Lanes wide enough for the weighted sums, and the bytes they come from.
using Wide = hn::ScalableTag<int32_t>;
using Narrow = hn::Rebind<uint8_t, Wide>;
using Bytes = hn::ScalableTag<uint8_t>;

// The formula is a template argument, so both greys share one loop and the choice costs nothing
// per pixel. The plane size is unnamed because interleaved pixels do not need it.
template <class Formula>
void RgbToGray(const uint8_t* source, uint8_t* destination, size_t, size_t start, size_t count)
{
    const Wide wide;
    const Narrow narrow;
    // Counted in 32-bit lanes, not bytes: Narrow has as many lanes as Wide, so one step reads 3 *
    // lanes bytes and writes lanes bytes.
    const size_t lanes = hn::Lanes(wide);
    const uint8_t* from = source + 3 * start;
    uint8_t* to = destination + start;
    size_t i = 0;
    // The bound keeps every vector load and store inside the run, which matters when a run is one
    // row of a region. With 8 lanes and 20 pixels, vectors start at 0 and 8, and pixels 16 to 19
    // are left for the loop below.
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<Narrow> r, g, b;
        hn::LoadInterleaved3(narrow, from + 3 * i, r, g, b);
        const auto grey = Formula::Of(wide, hn::PromoteTo(wide, r), hn::PromoteTo(wide, g), hn::PromoteTo(wide, b));
        // The grey is already within 0 to 255, so narrowing loses nothing. The store is unaligned
        // because a run may start at any pixel.
        hn::StoreU(hn::DemoteTo(narrow, grey), narrow, to + i);
    }
    for (; i < count; ++i)
        to[i] = Formula::Of(from[3 * i], from[3 * i + 1], from[3 * i + 2]);
}

// Works like RgbToGray but reads three separate planes. In a 4 by 2 image the plane is 8, so pixel
// 5 has its red at byte 5, green at 13 and blue at 21.
template <class Formula>
void PlanarToGray(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const Wide wide;
    const Narrow narrow;
    const size_t lanes = hn::Lanes(wide);
    const uint8_t* red = source + start;
    const uint8_t* green = red + plane;
    const uint8_t* blue = green + plane;
    uint8_t* to = destination + start;
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto grey = Formula::Of(wide, hn::PromoteTo(wide, hn::LoadU(narrow, red + i)),
                                      hn::PromoteTo(wide, hn::LoadU(narrow, green + i)),
                                      hn::PromoteTo(wide, hn::LoadU(narrow, blue + i)));
        hn::StoreU(hn::DemoteTo(narrow, grey), narrow, to + i);
    }
    for (; i < count; ++i)
        to[i] = Formula::Of(red[i], green[i], blue[i]);
}

// These wrappers give each template instance a plain name with the ConvertKernel signature, which
// the export and dispatch macros below refer to.
void RgbToGrayWeighted(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    RgbToGray<WeightedGray>(source, destination, plane, start, count);
}

void RgbToGrayFast(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    RgbToGray<FastGray>(source, destination, plane, start, count);
}

void PlanarToGrayWeighted(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    PlanarToGray<WeightedGray>(source, destination, plane, start, count);
}

void PlanarToGrayFast(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    PlanarToGray<FastGray>(source, destination, plane, start, count);
}

// Bytes are only moved, never summed, so this kernel works on full byte vectors and handles more
// pixels per step than the grey ones.
void RgbToPlanar(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const Bytes d;
    const size_t lanes = hn::Lanes(d);
    const uint8_t* from = source + 3 * start;
    uint8_t* red = destination + start;
    uint8_t* green = red + plane;
    uint8_t* blue = green + plane;
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<Bytes> r, g, b;
        hn::LoadInterleaved3(d, from + 3 * i, r, g, b);
        hn::StoreU(r, d, red + i);
        hn::StoreU(g, d, green + i);
        hn::StoreU(b, d, blue + i);
    }
    for (; i < count; ++i) {
        red[i] = from[3 * i];
        green[i] = from[3 * i + 1];
        blue[i] = from[3 * i + 2];
    }
}

// Inverse of RgbToPlanar: the start is scaled by 3 on the destination side, while each source
// plane is entered at the plain pixel index.
void PlanarToRgb(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const Bytes d;
    const size_t lanes = hn::Lanes(d);
    const uint8_t* red = source + start;
    const uint8_t* green = red + plane;
    const uint8_t* blue = green + plane;
    uint8_t* to = destination + 3 * start;
    size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreInterleaved3(hn::LoadU(d, red + i), hn::LoadU(d, green + i), hn::LoadU(d, blue + i), d, to + 3 * i);
    for (; i < count; ++i) {
        to[3 * i] = red[i];
        to[3 * i + 1] = green[i];
        to[3 * i + 2] = blue[i];
    }
}

// Repeats the grey value in all three channels. Either grey formula turns such a pixel back into
// the same value: for the fast one, (4 * v + 2) >> 2 = v.
void GrayToRgb(const uint8_t* source, uint8_t* destination, size_t, size_t start, size_t count)
{
    const Bytes d;
    const size_t lanes = hn::Lanes(d);
    const uint8_t* from = source + start;
    uint8_t* to = destination + 3 * start;
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto v = hn::LoadU(d, from + i);
        hn::StoreInterleaved3(v, v, v, d, to + 3 * i);
    }
    for (; i < count; ++i) {
        to[3 * i] = from[i];
        to[3 * i + 1] = from[i];
        to[3 * i + 2] = from[i];
    }
}

// One load serves three stores, one per plane, each at the same index within its plane.
void GrayToPlanar(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const Bytes d;
    const size_t lanes = hn::Lanes(d);
    const uint8_t* from = source + start;
    uint8_t* red = destination + start;
    uint8_t* green = red + plane;
    uint8_t* blue = green + plane;
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto v = hn::LoadU(d, from + i);
        hn::StoreU(v, d, red + i);
        hn::StoreU(v, d, green + i);
        hn::StoreU(v, d, blue + i);
    }
    for (; i < count; ++i) {
        red[i] = from[i];
        green[i] = from[i];
        blue[i] = from[i];
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace velquin_convert
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace velquin_convert {
// Each export builds a table of one kernel's per-target versions. It belongs in the HWY_ONCE part,
// since the tables must be defined once while the kernels above are compiled repeatedly.
HWY_EXPORT(RgbToGrayWeighted);
HWY_EXPORT(RgbToGrayFast);
HWY_EXPORT(PlanarToGrayWeighted);
HWY_EXPORT(PlanarToGrayFast);
HWY_EXPORT(RgbToPlanar);
HWY_EXPORT(PlanarToRgb);
HWY_EXPORT(GrayToRgb);
HWY_EXPORT(GrayToPlanar);
}  // namespace velquin_convert

namespace ImageProcessor::detail {

// Defines the function declared in convert_kernels.h. Each call goes through the table to the
// version for the best target the running CPU supports, so callers need no CPU check.
#define VELQUIN_CONVERT_DISPATCH(name)                                                               \
    void name(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count) \
    {                                                                                                \
        HWY_DYNAMIC_DISPATCH(velquin_convert::name)(source, destination, plane, start, count);       \
    }

// A new kernel needs its declaration in the header, a per-target definition, an export and a line
// here.
VELQUIN_CONVERT_DISPATCH(RgbToGrayWeighted)
VELQUIN_CONVERT_DISPATCH(RgbToGrayFast)
VELQUIN_CONVERT_DISPATCH(PlanarToGrayWeighted)
VELQUIN_CONVERT_DISPATCH(PlanarToGrayFast)
VELQUIN_CONVERT_DISPATCH(RgbToPlanar)
VELQUIN_CONVERT_DISPATCH(PlanarToRgb)
VELQUIN_CONVERT_DISPATCH(GrayToRgb)
VELQUIN_CONVERT_DISPATCH(GrayToPlanar)

#undef VELQUIN_CONVERT_DISPATCH

}  // namespace ImageProcessor::detail

#endif  // HWY_ONCE
