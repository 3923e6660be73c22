// The floor of any evaluation: a finished rendering copied and measured in the steps of the evaluation's
// row pass. It measures errors with the row pass's own per-target helpers, so that the floor differs
// from the row pass only in where the pixels come from.
#include "copy_floor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "copy_floor.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "evolution/fitness_simd-inl.h"

#ifndef VELQUIN_COPY_FLOOR_ONCE
#define VELQUIN_COPY_FLOOR_ONCE

namespace {

// Copies pixels begin .. end - 1 of interleaved R, G, B bytes and returns their squared errors.
uint64_t CopyPixelsPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t begin, size_t end)
{
    std::memcpy(rendering + 3 * begin, source + 3 * begin, 3 * (end - begin));
    uint64_t total = 0;
    for (size_t i = begin; i < end; ++i)
        total += FitnessSimd::SquaredPixelError(rendering[3 * i], rendering[3 * i + 1], rendering[3 * i + 2],
                                                target + 3 * i);
    return total;
}

}  // namespace

#endif  // VELQUIN_COPY_FLOOR_ONCE

// The floor passes, once per SIMD instruction set.
HWY_BEFORE_NAMESPACE();
namespace velquin_bench_copy {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

uint64_t CopyRow(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width, size_t)
{
    return CopyPixelsPortable(source, target, rendering, 0, static_cast<size_t>(width));
}

uint64_t CopyPixels(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels)
{
    return CopyPixelsPortable(source, target, rendering, 0, pixels);
}

#else

using FitnessSimd::HWY_NAMESPACE::AccumulateSquaredErrors;
using FitnessSimd::HWY_NAMESPACE::FlushedSteps;

// One row in the row pass's steps of four pixels from one 128-bit vector, with the bytes copied from
// source instead of formed from sums.
uint64_t CopyRow(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width, size_t bufferBytes)
{
    const hn::FixedTag<int32_t, 4> d32;
    const hn::FixedTag<uint8_t, 16> d8;
    const auto spread = hn::Load(d8, FitnessSimd::kSpreadPixels);
    const size_t columns = static_cast<size_t>(width);
    size_t x = 0;
    const auto more = [&] { return x + 4 <= columns && 3 * x + 16 <= bufferBytes; };
    const uint64_t total = FlushedSteps(d32, more, [&](auto& sum, auto& spare) {
        const auto raw = hn::LoadU(d8, source + 3 * x);
        hn::StoreU(raw, d8, rendering + 3 * x);
        AccumulateSquaredErrors(d8, hn::TableLookupBytesOr0(raw, spread),
                                hn::TableLookupBytesOr0(hn::LoadU(d8, target + 3 * x), spread), sum, spare);
        x += 4;
    });
    return total + CopyPixelsPortable(source, target, rendering, x, columns);
}

// All pixels in one run, eight at a time where 256-bit vectors exist. Each 128-bit block is loaded from
// four pixels' 12 bytes (and 4 more), stored as loaded, and spread to (R, G, B, 0) for the error.
uint64_t CopyPixels(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels)
{
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    const hn::Full256<uint8_t> d8;
    const hn::Full128<uint8_t> d8h;
    constexpr size_t kPixelsPerStep = 8;
    const auto load = [&](const uint8_t* at) { return hn::Combine(d8, hn::LoadU(d8h, at + 12), hn::LoadU(d8h, at)); };
    const auto store = [&](hn::Vec<decltype(d8)> v, uint8_t* at) {
        hn::StoreU(hn::LowerHalf(d8h, v), d8h, at);
        hn::StoreU(hn::UpperHalf(d8h, v), d8h, at + 12);
    };
#else
    const hn::Full128<uint8_t> d8;
    constexpr size_t kPixelsPerStep = 4;
    const auto load = [&](const uint8_t* at) { return hn::LoadU(d8, at); };
    const auto store = [&](hn::Vec<decltype(d8)> v, uint8_t* at) { hn::StoreU(v, d8, at); };
#endif
    const hn::Repartition<int32_t, decltype(d8)> d32;
    const auto spread = hn::LoadU(d8, FitnessSimd::kSpreadPixels);
    size_t i = 0;
    // Each step reads 16 bytes at the last four pixels' start, 4 past them.
    const auto more = [&] { return i + kPixelsPerStep + 2 <= pixels; };
    const uint64_t total = FlushedSteps(d32, more, [&](auto& sum, auto& spare) {
        const auto raw = load(source + 3 * i);
        store(raw, rendering + 3 * i);
        AccumulateSquaredErrors(d8, hn::TableLookupBytesOr0(raw, spread),
                                hn::TableLookupBytesOr0(load(target + 3 * i), spread), sum, spare);
        i += kPixelsPerStep;
    });
    return total + CopyPixelsPortable(source, target, rendering, i, pixels);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace velquin_bench_copy
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace velquin_bench_copy {
HWY_EXPORT(CopyRow);
HWY_EXPORT(CopyPixels);
}  // namespace velquin_bench_copy

namespace BenchSupport {

namespace {

bool SameFormat(const CPixelImage& a, const CPixelImage& b)
{
    return a.width == b.width && a.height == b.height && a.bytesPerPixel == 3 && b.bytesPerPixel == 3 &&
           a.pixels != nullptr && b.pixels != nullptr;
}

bool Overlap(const CPixelImage& a, const CPixelImage& b)
{
    const auto first = reinterpret_cast<uintptr_t>(a.pixels);
    const auto second = reinterpret_cast<uintptr_t>(b.pixels);
    return first < second + b.PixelByteCount() && second < first + a.PixelByteCount();
}

// The floor passes take three images of one format, the rendering sharing no pixels with the others.
bool FloorImagesFit(const CPixelImage& source, const CPixelImage& target, const CPixelImage& rendering)
{
    return target.width > 0 && target.height > 0 && SameFormat(target, rendering) && SameFormat(target, source) &&
           !Overlap(source, rendering) && !Overlap(target, rendering);
}

}  // namespace

int64_t CopyAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target, CPixelImage& rendering)
{
    if (!FloorImagesFit(source, target, rendering))
        return 0;
    const size_t pixels = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
    if (path == FitnessPath::Portable)
        return static_cast<int64_t>(CopyPixelsPortable(source.pixels, target.pixels, rendering.pixels, 0, pixels));
    return static_cast<int64_t>(
        HWY_DYNAMIC_DISPATCH(velquin_bench_copy::CopyPixels)(source.pixels, target.pixels, rendering.pixels, pixels));
}

int64_t WriteAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target, CPixelImage& rendering)
{
    if (!FloorImagesFit(source, target, rendering))
        return 0;
    const size_t rowBytes = static_cast<size_t>(target.width) * 3;
    const size_t imageBytes = static_cast<size_t>(target.height) * rowBytes;
    uint64_t total = 0;
    for (int32_t py = 0; py < target.height; ++py) {
        const size_t offset = static_cast<size_t>(py) * rowBytes;
        if (path == FitnessPath::Portable)
            total += CopyPixelsPortable(source.pixels + offset, target.pixels + offset, rendering.pixels + offset, 0,
                                        static_cast<size_t>(target.width));
        else
            total += HWY_DYNAMIC_DISPATCH(velquin_bench_copy::CopyRow)(source.pixels + offset, target.pixels + offset,
                                                                       rendering.pixels + offset, target.width,
                                                                       imageBytes - offset);
    }
    return static_cast<int64_t>(total);
}

}  // namespace BenchSupport

#endif  // HWY_ONCE
