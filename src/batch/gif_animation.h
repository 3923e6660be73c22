#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/pixel_image.h"

// An animated GIF of a run: frames of the best rendering taken as the run goes, kept evenly spread over
// the whole run within a bounded count, and written at the end as one looping GIF.
//
// The frames share one palette of up to 256 colours, made by libimagequant from all frames together, so
// that a colour does not flicker from frame to frame; the frames are dithered onto it. Each frame after
// the first holds only the rectangle that changed. giflib writes the file.

class CGifAnimation {
public:
    // Frame delay when played, in hundredths of a second, and how long the last frame is held.
    static constexpr int kFrameDelay = 10;
    static constexpr int kLastFrameDelay = 200;
    // Frames kept at most: about ten seconds of playback.
    static constexpr size_t kMostFrames = 100;
    // Memory the kept frames may take; a large working size keeps fewer frames.
    static constexpr size_t kMostFrameBytes = 192u << 20;

    // Frames of width x height (at least 1 x 1); mostFrames is raised to 3 when below.
    CGifAnimation(int32_t width, int32_t height, size_t mostFrames = kMostFrames);

    // Offers the next frame, an Rgb image of the animation's size; frames are offered at even steps of
    // the run. Whenever the kept frames would exceed the bound, every second one is dropped and from
    // then on only every second frame offered is kept, so that the kept ones stay evenly spread.
    void Offer(const CPixelImage& frame);

    // The run's end: this frame is kept as the last one whatever the spacing.
    void Finish(const CPixelImage& frame);

    size_t FrameCount() const { return frames.size() + (last.empty() ? 0 : 1); }

    // Writes the GIF atomically; false with a reason when it could not be written (nothing is left then).
    // Needs at least one frame.
    bool Write(const std::string& path, std::string& reason) const;

private:
    using Frame = std::vector<uint8_t>;  // Rgb bytes, rows without padding

    Frame Copy(const CPixelImage& image) const;

    int32_t width;
    int32_t height;
    size_t mostFrames;
    std::vector<Frame> frames;
    Frame last;  // empty until Finish
    uint64_t offered = 0;
    uint64_t keepEvery = 1;
};
