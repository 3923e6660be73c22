// The image operations on the demo's sizes, each beside a straightforward per-pixel reference that
// makes every decision inside the pixel loop, so one run gives the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "image/pixel_image.h"
#include "image_processor/image_processor.h"

namespace {

std::unique_ptr<CPixelImage> PatternImage(int32_t width, int32_t height, ImageType type)
{
    auto image = std::make_unique<CPixelImage>(width, height, type, false);
    for (size_t i = 0; i <= image->PixelByteCount(); ++i)
        image->pixels[i] = static_cast<uint8_t>(i * 7 + i / 509);
    return image;
}

// Reference bilinear resize: weights and edge rule worked out for every sample.
void ReferenceBilinear(const CPixelImage& source, CPixelImage& destination)
{
    const int w = source.width, h = source.height, bpp = source.bytesPerPixel;
    const float fx = static_cast<float>(w) / static_cast<float>(destination.width);
    const float fy = static_cast<float>(h) / static_cast<float>(destination.height);
    for (int y = 0; y < destination.height; ++y) {
        for (int x = 0; x < destination.width; ++x) {
            for (int ch = 0; ch < bpp; ++ch) {
                const int xs = x * w / destination.width, ys = y * h / destination.height;
                int c = xs, r = ys, wx = 1024, wy = 1024;
                if (xs < w - 1)
                    wx = static_cast<int>((x * static_cast<double>(fx) - xs) * 1024);
                else
                    c = w - 2;
                if (ys < h - 1)
                    wy = static_cast<int>((y * static_cast<double>(fy) - ys) * 1024);
                else
                    r = h - 2;
                auto at = [&](int cx, int ry) { return static_cast<int>(source.pixels[bpp * (ry * w + cx) + ch]); };
                const int sum = at(c, r) * (1024 - wx) * (1024 - wy) + at(c + 1, r) * wx * (1024 - wy) +
                                at(c, r + 1) * (1024 - wx) * wy + at(c + 1, r + 1) * wx * wy;
                destination.pixels[bpp * (y * destination.width + x) + ch] = static_cast<uint8_t>(sum >> 20);
            }
        }
    }
}

// Reference conversion: the layouts of both images are looked up for every sample.
uint8_t& Sample(const CPixelImage& image, size_t pixel, int channel)
{
    const size_t plane = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    switch (image.type) {
        case Gray:
            return image.pixels[pixel];
        case Rgb:
            return image.pixels[3 * pixel + channel];
        default:
            return image.pixels[channel * plane + pixel];
    }
}

void ReferenceConvert(const CPixelImage& source, CPixelImage& destination)
{
    const size_t count = static_cast<size_t>(source.width) * static_cast<size_t>(source.height);
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            Sample(destination, i, c) = Sample(source, i, c);
}

// Reference difference: a branch per byte, compiled at the build's own optimisation level.
void ReferenceDifference(const CPixelImage& first, const CPixelImage& second, CPixelImage& output)
{
    const size_t count = first.PixelByteCount();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t a = first.pixels[i], b = second.pixels[i];
        output.pixels[i] = a > b ? a - b : b - a;
    }
}

// Times `operation` on a source and a destination of the given sizes and types; items are destination
// pixels.
template <class Operation>
void Measure(benchmark::State& state, int32_t sourceSide, ImageType sourceType, int32_t destinationSide,
             ImageType destinationType, Operation operation)
{
    auto source = PatternImage(sourceSide, sourceSide, sourceType);
    auto destination = PatternImage(destinationSide, destinationSide, destinationType);
    for (auto _ : state) {
        operation(*source, *destination);
        benchmark::DoNotOptimize(destination->pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{destinationSide} * destinationSide);
}

// The block copy of a 512 x 512 Rgb picture: the memory bandwidth the other figures can be held against.
void BM_CopyImage_Rgb512(benchmark::State& state)
{
    Measure(state, 512, Rgb, 512, Rgb, [](const CPixelImage& source, CPixelImage& destination) {
        ImageProcessor::CopyImage(&source, &destination, nullptr, false);
    });
}
BENCHMARK(BM_CopyImage_Rgb512);

// 512 x 512 Rgb into 256 x 256 (exact reduction) or 255 x 255 (general case).
void BM_Resize_Rgb512(benchmark::State& state)
{
    const bool interpolate = state.range(1) != 0;
    Measure(state, 512, Rgb, static_cast<int32_t>(state.range(0)), Rgb,
            [interpolate](const CPixelImage& source, CPixelImage& destination) {
                ImageProcessor::Resize(&source, &destination, nullptr, interpolate);
            });
}
BENCHMARK(BM_Resize_Rgb512)->ArgNames({"side", "bilinear"})->Args({256, 1})->Args({255, 1})->Args({255, 0});

void BM_ReferenceBilinear_Rgb512To255(benchmark::State& state)
{
    Measure(state, 512, Rgb, 255, Rgb, ReferenceBilinear);
}
BENCHMARK(BM_ReferenceBilinear_Rgb512To255);

void BM_ConvertImage_RgbToPlanar512(benchmark::State& state)
{
    Measure(state, 512, Rgb, 512, RgbPlanar, [](const CPixelImage& source, CPixelImage& destination) {
        ImageProcessor::ConvertImage(&source, &destination, false, nullptr);
    });
}
BENCHMARK(BM_ConvertImage_RgbToPlanar512);

void BM_ReferenceConvert_RgbToPlanar512(benchmark::State& state)
{
    Measure(state, 512, Rgb, 512, RgbPlanar, ReferenceConvert);
}
BENCHMARK(BM_ReferenceConvert_RgbToPlanar512);

void BM_ConvertImage_RgbToGray512(benchmark::State& state)
{
    const bool fastGray = state.range(0) != 0;
    Measure(state, 512, Rgb, 512, Gray, [fastGray](const CPixelImage& source, CPixelImage& destination) {
        ImageProcessor::ConvertImage(&source, &destination, fastGray, nullptr);
    });
}
BENCHMARK(BM_ConvertImage_RgbToGray512)->ArgName("fast")->Arg(0)->Arg(1);

// Rgb 256 x 256, written over one input as the application does.
void BM_AbsoluteDifference_Rgb256(benchmark::State& state)
{
    Measure(state, 256, Rgb, 256, Rgb, [](const CPixelImage& other, CPixelImage& image) {
        ImageProcessor::AbsoluteDifference(&image, &other, &image);
    });
}
BENCHMARK(BM_AbsoluteDifference_Rgb256);

void BM_ReferenceDifference_Rgb256(benchmark::State& state)
{
    Measure(state, 256, Rgb, 256, Rgb,
            [](const CPixelImage& other, CPixelImage& image) { ReferenceDifference(image, other, image); });
}
BENCHMARK(BM_ReferenceDifference_Rgb256);

}  // namespace
