#include <cstddef>
#include <cstdint>

#include "image_processor/accelerator.h"
#include "image_processor/image_processor.h"
#include "image_processor/operation_support.h"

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

    const uint8_t* a = first->pixels;
    const uint8_t* b = second->pixels;
    uint8_t* to = output->pixels;
    const size_t count = first->PixelByteCount();
    // Byte i of both inputs is read before byte i of the output is written, so output may be an input.
    // The absolute value is formed from the sign mask of the difference, without a branch.
    for (size_t i = 0; i < count; ++i) {
        const int32_t difference = int32_t{a[i]} - int32_t{b[i]};
        const int32_t sign = difference >> 31;
        to[i] = static_cast<uint8_t>((difference ^ sign) - sign);
    }
}

}  // namespace ImageProcessor
