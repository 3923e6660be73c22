/*
 * Draws a saved genome's circles into a new picture and writes it, without any evolution.
 * RenderGenomeFile checks the output, reads the genome, has RenderedSize settle the size and one
 * common factor, scales a copy of the circles and renders them with a black image as the ground. A
 * problem at any of these steps ends it with status 1.
 */
#include "batch/render_genome.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "batch/genome_json.h"
#include "batch/outputs.h"
#include "batch/picture_files.h"
#include "batch/problem_line.h"
#include "evolution/fit_circles.h"

namespace {

// The rendered size and the factor the circles' fields are multiplied by; false with a reason when the
// size is not in the genome's proportion or too large.
bool RenderedSize(const BatchOptions& options, const GenomeDocument& genome, int64_t& width, int64_t& height,
                  double& factor, std::string& reason)
{
    // An explicit size wins over the scale, and the factor comes from the width alone. The height
    // may be one pixel off to allow for rounding: a 200 x 150 genome at width 301 has factor 1.505
    // and height 225.75, so 226 is expected, 225 to 227 pass and 228 is refused.
    if (options.size.width > 0) {
        width = options.size.width;
        factor = static_cast<double>(width) / genome.width;
        height = options.size.height;
        const int64_t proportional = std::llround(genome.height * factor);
        if (std::llabs(height - proportional) > 1) {
            reason = "--size " + std::to_string(width) + "x" + std::to_string(height) + " is not in the genome's " +
                     std::to_string(genome.width) + " x " + std::to_string(genome.height) + " proportion (" +
                     std::to_string(width) + "x" + std::to_string(std::max<int64_t>(1, proportional)) + " is)";
            return false;
        }
    } else {
        factor = options.outputs.scale;
        width = static_cast<int64_t>(genome.width) * options.outputs.scale;
        height = static_cast<int64_t>(genome.height) * options.outputs.scale;
    }
    // Computed in 64 bits, with three channels a pixel: a square of 26754 passes and one of 26755
    // doesn't. The narrowing to int32_t in RenderGenomeFile relies on this limit.
    if (width * height * 3 > INT32_MAX) {
        reason = std::to_string(width) + " x " + std::to_string(height) + " pixels is too large to render";
        return false;
    }
    return true;
}

int32_t Scaled(int32_t value, double factor)
{
    // Halves round away from zero: 5 * 1.5 gives 8 and -5 * 1.5 gives -8. The clamp has to come
    // before the cast, which is undefined for a double out of range.
    const double scaled = std::round(static_cast<double>(value) * factor);
    return static_cast<int32_t>(std::fmax(INT32_MIN, std::fmin(INT32_MAX, scaled)));
}

}  // namespace

int RenderGenomeFile(const BatchOptions& options)
{
    // Only the picture is set, as a rendering has no other output. The check comes first, so an
    // unusable one ends the command before any drawing.
    PictureOutputs outputs;
    outputs.out = options.outputs.out;
    if (!CheckOutputsWritable(outputs, "", {options.render}, ""))
        return 1;
    GenomeDocument genome;
    std::string reason;
    if (!ReadGenomeFile(options.render, genome, reason)) {
        PrintProblem(options.render, reason);
        return 1;
    }
    int64_t width = 0;
    int64_t height = 0;
    double factor = 1;
    if (!RenderedSize(options, genome, width, height, factor, reason)) {
        PrintProblem(options.render, reason);
        return 1;
    }
    // Every field but the colours scaled, as --scale does after a run: the circles' edges fall on the
    // larger grid, so it approximates a run at that size.
    std::vector<Circle> circles = genome.circles;
    if (factor != 1) {
        for (Circle& circle : circles) {
            circle.x = Scaled(circle.x, factor);
            circle.y = Scaled(circle.y, factor);
            circle.radius = Scaled(circle.radius, factor);
        }
    }
    CPixelImage black(static_cast<int32_t>(width), static_cast<int32_t>(height), Rgb, false);
    CPixelImage rendering(black.width, black.height, Rgb, false);
    // A failed allocation shows as null pixels and must be caught before the memset.
    if (black.pixels == nullptr || rendering.pixels == nullptr) {
        PrintProblem(options.outputs.out,
                     "not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        return 1;
    }
    // Zero in all three channels is black; this must be done before RenderCircles gets the image.
    std::memset(black.pixels, 0, black.PixelByteCount());
    RenderCircles(circles.data(), circles.size(), black, rendering);
    if (!WritePicture(options.outputs.out, rendering, reason)) {
        PrintProblem(options.outputs.out, reason);
        if (!options.quiet)
            std::fprintf(stderr, "failed: wrote nothing\n");
        return 1;
    }
    if (!options.quiet)
        std::fprintf(stderr, "done: %s (%zu %s at %d x %d) rendered at %lld x %lld; wrote %s\n", options.render.c_str(),
                     genome.circles.size(), genome.circles.size() == 1 ? "circle" : "circles", genome.width,
                     genome.height, static_cast<long long>(width), static_cast<long long>(height),
                     options.outputs.out.c_str());
    return 0;
}
