// The quality benchmark's measuring tool (bench/quality.sh):
//
//   picture_error target PICTURE SIDE OUT   writes the working target velquin-batch makes of PICTURE with
//                                           --max-side SIDE, in the format OUT's extension names
//   picture_error compare PICTURE TARGET    prints "rmse R psnr P": the root mean squared error over the
//                                           R, G and B samples (0 .. 255) of PICTURE against TARGET, and
//                                           the peak signal-to-noise ratio in dB it gives
//
// Both pictures of a comparison must have one size. Exit status 1 with one line on failure.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "batch/picture_files.h"
#include "batch/working_size.h"

namespace {

int Fail(const std::string& what)
{
    std::fprintf(stderr, "picture_error: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    std::string reason;
    if (command == "target" && argc == 5) {
        WorkingSizeRule rule;
        rule.maxSide = std::atoi(argv[3]);
        if (rule.maxSide <= 0)
            return Fail(std::string("side ") + argv[3] + " is not a positive whole number");
        const std::unique_ptr<CPixelImage> target = MakeWorkingTarget(argv[2], rule, reason);
        if (!target)
            return Fail(std::string(argv[2]) + ": " + reason);
        if (!WritePicture(argv[4], *target, reason))
            return Fail(std::string(argv[4]) + ": " + reason);
        return 0;
    }
    if (command == "compare" && argc == 4) {
        const std::unique_ptr<CPixelImage> picture = ReadPicture(argv[2], reason);
        if (!picture)
            return Fail(std::string(argv[2]) + ": " + reason);
        const std::unique_ptr<CPixelImage> target = ReadPicture(argv[3], reason);
        if (!target)
            return Fail(std::string(argv[3]) + ": " + reason);
        if (!picture->SameFormat(*target))
            return Fail("the pictures differ in size");
        double squares = 0;
        const size_t samples = picture->PixelByteCount();
        for (size_t i = 0; i < samples; ++i) {
            const double difference = static_cast<double>(picture->pixels[i]) - target->pixels[i];
            squares += difference * difference;
        }
        const double rmse = std::sqrt(squares / static_cast<double>(samples));
        const double psnr = rmse == 0 ? INFINITY : 20 * std::log10(255 / rmse);
        std::printf("rmse %.3f psnr %.3f\n", rmse, psnr);
        return 0;
    }
    std::fprintf(stderr, "usage: picture_error target PICTURE SIDE OUT | picture_error compare PICTURE TARGET\n");
    return 1;
}
