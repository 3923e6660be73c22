/*
 * Collects equally sized RGB frames during a run and writes them as one endlessly looping GIF.
 * Offer keeps an evenly spaced selection, thinning it whenever it fills up, and Finish holds the
 * closing frame apart from that selection. Write then goes over the frames twice, first to gather
 * their colours into one shared palette and then to map each onto it. Because all frames use the
 * same indices, each one after the first is stored as just the rectangle that differs from its
 * predecessor.
 */
#include "batch/gif_animation.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "batch/atomic_file.h"

namespace {

// The libraries' objects, freed on every way out.
struct LiqDeleter {
    // One overload for each library type lets a single deleter serve every Owned pointer;
    // unique_ptr does not call it for null.
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
    void operator()(liq_histogram* histogram) const { liq_histogram_destroy(histogram); }
    void operator()(liq_image* image) const { liq_image_destroy(image); }
    void operator()(liq_result* result) const { liq_result_destroy(result); }
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
template <typename T>
using Owned = std::unique_ptr<T, LiqDeleter>;

// Libimagequant takes four bytes a pixel, so each gets an alpha of 255, fully opaque. The library
// reads from this buffer without copying it, so the result must outlive the liq_image made on it.
std::vector<uint8_t> ToRgba(const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> rgba(rgb.size() / 3 * 4);
    for (size_t pixel = 0, count = rgb.size() / 3; pixel < count; ++pixel) {
        rgba[pixel * 4] = rgb[pixel * 3];
        rgba[pixel * 4 + 1] = rgb[pixel * 3 + 1];
        rgba[pixel * 4 + 2] = rgb[pixel * 3 + 2];
        rgba[pixel * 4 + 3] = 255;
    }
    return rgba;
}

// Giflib's output callback. UserData is the FILE given to EGifOpen, and a count shorter than asked
// for tells the library that the write failed.
int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count)
{
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(count), static_cast<FILE*>(gif->UserData)));
}

// The smallest rectangle holding every pixel whose index differs from the previous frame's; a frame
// that changes nothing is one unchanged pixel, so that it still takes its time.
struct Rectangle {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
};

Rectangle ChangedRectangle(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& current, int width,
                           int height)
{
    // The bounds start inside out, so the first differing pixel sets all four, and right stays -1
    // when there is none. Rows are visited downwards, so bottom is simply the latest row with a
    // change. Differences at (3, 2) and (5, 4) give left 3, top 2, width 3 and height 3.
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            if (previous[row + static_cast<size_t>(x)] != current[row + static_cast<size_t>(x)]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (right < 0)
        return Rectangle{};
    return Rectangle{left, top, right - left + 1, bottom - top + 1};
}

// The graphics control block of a frame: its delay, and that it stays in place under the next one.
bool PutFrameControl(GifFileType* gif, int delay)
{
    GraphicsControlBlock control = {};
    // Leaving the frame in place is what allows the next one to hold only its changed rectangle;
    // any other disposal would lose the pixels around it.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType bytes[4];
    const size_t length = EGifGCBToExtension(&control, bytes);
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes) == GIF_OK;
}

// The application extension that makes players loop the animation for ever.
bool PutLoopForever(GifFileType* gif)
{
    const GifByteType name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    // The leader, the blocks and the trailer must go out in this order, and the chain stops at the
    // first failure. Write calls this between the screen descriptor and the first frame.
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof name, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

}  // namespace

CGifAnimation::CGifAnimation(int32_t width, int32_t height, size_t mostFrames)
    : width(std::max<int32_t>(width, 1)), height(std::max<int32_t>(height, 1))
{
    // The parameters hide the members of the same name, so this-> is needed to get the sizes
    // raised to at least 1; with a plain width of 0 the division below would be by zero.
    const size_t frameBytes = static_cast<size_t>(this->width) * static_cast<size_t>(this->height) * 3;
    // Three at least: halving the kept frames must leave room for one more besides the last.
    this->mostFrames = std::max<size_t>(3, std::min(mostFrames, kMostFrameBytes / frameBytes));
}

CGifAnimation::Frame CGifAnimation::Copy(const CPixelImage& image) const
{
    // The frame starts out black and stays so when the image has another type or size or no
    // pixels. Every stored frame therefore has the same length, on which Write relies for its
    // buffers.
    Frame frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    if (image.type == Rgb && image.width == width && image.height == height && image.pixels != nullptr)
        std::memcpy(frame.data(), image.pixels, frame.size());
    return frame;
}

void CGifAnimation::Offer(const CPixelImage& frame)
{
    // Offers are numbered from the value of offered before the increment, and only those whose
    // number is a multiple of keepEvery go on.
    if (offered++ % keepEvery != 0)
        return;
    // One place stays free for the last frame.
    if (frames.size() + 1 >= mostFrames) {
        // Keeps every second frame, moving it forward, and doubles the spacing to match. With
        // mostFrames 5 and keepEvery 1, offer 4 finds frames 0 to 3, leaves 0 and 2, and is itself
        // added as a multiple of 2. With mostFrames 4, offer 3 finds 0 to 2, leaves 0 and 2, and
        // is dropped. The kept != index test avoids moving frame 0 onto itself.
        size_t kept = 0;
        for (size_t index = 0; index < frames.size(); index += 2, ++kept)
            if (kept != index)
                frames[kept] = std::move(frames[index]);
        frames.resize(kept);
        keepEvery *= 2;
        // The counter has already moved on, so offered - 1 is this frame's number, tested against
        // the doubled spacing.
        if ((offered - 1) % keepEvery != 0)
            return;
    }
    frames.push_back(Copy(frame));
}

void CGifAnimation::Finish(const CPixelImage& frame)
{
    // Kept outside frames, so thinning cannot drop it; a second call replaces it.
    last = Copy(frame);
}

bool CGifAnimation::Write(const std::string& path, std::string& reason) const
{
    // Pointers to the stored frames in playing order, so nothing is copied. Without a call to
    // Finish, last is empty and the offered frames alone are written.
    std::vector<const Frame*> all;
    for (const Frame& frame : frames)
        all.push_back(&frame);
    if (!last.empty())
        all.push_back(&last);
    if (all.empty()) {
        reason = "no frame to write";
        return false;
    }

    // One palette for all frames.
    Owned<liq_attr> attr(liq_attr_create());
    if (!attr) {
        reason = "out of memory while making the palette";
        return false;
    }
    Owned<liq_histogram> histogram(liq_histogram_create(attr.get()));
    std::vector<std::vector<uint8_t>> rgba;
    rgba.reserve(all.size());
    // The histogram gathers the colours of all frames before anything is quantised. Its own null
    // check sits in this loop, which runs at least once because all is not empty. The RGBA copies
    // are kept for the mapping pass.
    for (const Frame* frame : all) {
        rgba.push_back(ToRgba(*frame));
        Owned<liq_image> image(liq_image_create_rgba(attr.get(), rgba.back().data(), width, height, 0));
        if (!histogram || !image || liq_histogram_add_image(histogram.get(), attr.get(), image.get()) != LIQ_OK) {
            reason = "the frames could not be quantised";
            return false;
        }
    }
    liq_result* quantised = nullptr;
    if (const liq_error error = liq_histogram_quantize(histogram.get(), attr.get(), &quantised); error != LIQ_OK) {
        reason = "the frames could not be quantised (" + std::to_string(error) + ")";
        return false;
    }
    // The result is taken into ownership only after success. The palette belongs to it, so result
    // must stay alive while palette is in use.
    Owned<liq_result> result(quantised);
    liq_set_dithering_level(result.get(), 1.0f);
    const liq_palette* palette = liq_get_palette(result.get());

    // GIF colour tables have a power of two of entries; the unused ones are black.
    int tableSize = 2;
    // A palette of 5 colours, for example, takes the size through 2 and 4 to 8, leaving three
    // unused entries.
    while (tableSize < static_cast<int>(palette->count))
        tableSize *= 2;
    Owned<ColorMapObject> colourMap(GifMakeMapObject(tableSize, nullptr));
    if (!colourMap) {
        reason = "out of memory while making the palette";
        return false;
    }
    for (int entry = 0; entry < tableSize; ++entry) {
        const bool used = entry < static_cast<int>(palette->count);
        colourMap->Colors[entry].Red = used ? palette->entries[entry].r : 0;
        colourMap->Colors[entry].Green = used ? palette->entries[entry].g : 0;
        colourMap->Colors[entry].Blue = used ? palette->entries[entry].b : 0;
    }

    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    // One byte a pixel is enough, as a palette has at most 256 colours.
    std::vector<std::vector<uint8_t>> indices(all.size(), std::vector<uint8_t>(pixelCount));
    for (size_t index = 0; index < all.size(); ++index) {
        Owned<liq_image> image(liq_image_create_rgba(attr.get(), rgba[index].data(), width, height, 0));
        if (!image ||
            liq_write_remapped_image(result.get(), image.get(), indices[index].data(), pixelCount) != LIQ_OK) {
            reason = "the frames could not be mapped onto their palette";
            return false;
        }
    }
    // The RGBA copies have served both passes and are released before the file is written.
    rgba.clear();

    return WriteFileAtomically(
        path,
        [&](FILE* file, std::string& writeReason) {
            int error = 0;
            GifFileType* gif = EGifOpen(file, WriteToFile, &error);
            if (gif == nullptr) {
                writeReason = GifErrorString(error);
                return false;
            }
            // The extensions for delay and looping belong to GIF89a. The version has to be set
            // before the screen descriptor, which writes the file's header.
            EGifSetGifVersion(gif, true);
            bool written =
                EGifPutScreenDesc(gif, width, height, 8, 0, colourMap.get()) == GIF_OK && PutLoopForever(gif);
            std::vector<uint8_t> line;
            for (size_t index = 0; written && index < indices.size(); ++index) {
                // The first frame has nothing beneath it and must cover the whole canvas.
                const Rectangle changed = index == 0
                                              ? Rectangle{0, 0, width, height}
                                              : ChangedRectangle(indices[index - 1], indices[index], width, height);
                // A single frame is also the last one, so it gets kLastFrameDelay.
                const int delay = index + 1 == indices.size() ? kLastFrameDelay : kFrameDelay;
                // The control block applies to the image that follows, so it goes first. The null
                // colour map makes the frame use the shared table.
                written = PutFrameControl(gif, delay) && EGifPutImageDesc(gif, changed.left, changed.top, changed.width,
                                                                          changed.height, false, nullptr) == GIF_OK;
                for (int y = changed.top; written && y < changed.top + changed.height; ++y) {
                    const uint8_t* row = indices[index].data() + static_cast<size_t>(y) * static_cast<size_t>(width);
                    // EGifPutLine takes a writable buffer, so the row's changed part is copied,
                    // and indices stays intact for comparison with the next frame.
                    line.assign(row + changed.left, row + changed.left + changed.width);
                    written = EGifPutLine(gif, line.data(), changed.width) == GIF_OK;
                }
            }
            // The reason is read here because closing frees gif. A failure while closing is
            // reported only if everything before it succeeded, so that the first reason is kept.
            if (!written)
                writeReason = GifErrorString(gif->Error);
            // Closing frees the library's record, and writes the trailer when all went well.
            if (EGifCloseFile(gif, &error) != GIF_OK && written) {
                writeReason = GifErrorString(error);
                written = false;
            }
            return written;
        },
        reason);
}
