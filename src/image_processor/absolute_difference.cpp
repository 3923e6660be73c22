// ImageProcessor::AbsoluteDifference. The byte loop is compiled once per SIMD instruction set and chosen
// at run time.
#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image_processor/absolute_difference.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace velquin_difference {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// |a - b| of unsigned bytes is the larger minus the smaller, which never wraps. Each vector of both
// inputs is loaded before its output is stored, so the output may be either input; the last bytes that
// fill no whole vector take the same formula one by one.
void AbsoluteDifferenceBytes(const uint8_t* first, const uint8_t* second, uint8_t* output, size_t count)
{
    const hn::ScalableTag<uint8_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes) {
        const auto a0 = hn::LoadU(d, first + i);
        const auto b0 = hn::LoadU(d, second + i);
        const auto a1 = hn::LoadU(d, first + i + lanes);
        const auto b1 = hn::LoadU(d, second + i + lanes);
        hn::StoreU(hn::Sub(hn::Max(a0, b0), hn::Min(a0, b0)), d, output + i);
        hn::StoreU(hn::Sub(hn::Max(a1, b1), hn::Min(a1, b1)), d, output + i + lanes);
    }
    for (; i < count; ++i)
        output[i] = static_cast<uint8_t>(first[i] > second[i] ? first[i] - second[i] : second[i] - first[i]);
}

}  // namespace HWY_NAMESPACE
}  // namespace velquin_difference
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "image_processor/accelerator.h"
#include "image_processor/image_processor.h"
#include "image_processor/operation_support.h"

namespace velquin_difference {
HWY_EXPORT(AbsoluteDifferenceBytes);
}  // namespace velquin_difference

namespace ImageProcessor {

void AbsoluteDifference(const CPixelImage* first, const CPixelImage* second, CPixelImage* output)
{
    const AcceleratorAbsoluteDifference accelerated = AcceleratorAbsoluteDifferenceEntry();
    if (accelerated != nullptr && accelerated(first, second, output) != 0)
        return;

    if (!first->SameFormat(*second) || !first->SameFormat(*output)) {
        detail::PrintError(
            "error: input images and output image do not match for ImageProcessor::AbsoluteDifference\n");
        return;
    }
    HWY_DYNAMIC_DISPATCH(velquin_difference::AbsoluteDifferenceBytes)
    (first->pixels, second->pixels, output->pixels, first->PixelByteCount());
}

}  // namespace ImageProcessor

#endif  // HWY_ONCE
