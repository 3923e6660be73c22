// What the readers hold while they read: the image they fill and at most one file row beside it. This
// program replaces the global operator new and delete to count the bytes they hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "image/pixel_image.h"
#include "support/picture_files.h"
#include "support/scratch_directory.h"

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

// Every block carries its size in front of it, so that delete can count it off.
constexpr size_t kHeader = alignof(std::max_align_t);

}  // namespace

// Every form is replaced, since a sanitizer's runtime gives each form its own definition. Kept out of
// line: inlined into a caller, the compiler would see delete step outside the object new gave.
[[gnu::noinline]] void* CountedAllocation(size_t size) noexcept
{
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        return nullptr;
    *static_cast<size_t*>(block) = size;
    const size_t live = liveBytes += size;
    size_t peak = peakBytes;
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + kHeader;
}

[[gnu::noinline]] void CountedRelease(void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    liveBytes -= *static_cast<size_t*>(block);
    std::free(block);
}

void* operator new(size_t size)
{
    if (void* pointer = CountedAllocation(size))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    if (void* pointer = CountedAllocation(size))
        return pointer;
    throw std::bad_alloc();
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocation(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocation(size);
}

void operator delete(void* pointer) noexcept
{
    CountedRelease(pointer);
}

void operator delete[](void* pointer) noexcept
{
    CountedRelease(pointer);
}

void operator delete(void* pointer, size_t) noexcept
{
    CountedRelease(pointer);
}

void operator delete[](void* pointer, size_t) noexcept
{
    CountedRelease(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    CountedRelease(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    CountedRelease(pointer);
}

namespace {

TEST(LoadMemory, ReaderHoldsTheImageAndAtMostOneFileRowBesideIt)
{
    struct Row {
        const char* name;
        int32_t width;
        int32_t height;
        uint16_t bitsPerPixel;
        bool topDown;
    };
    const Row rows[] = {
        {"24-bit, bottom row first, padded rows", 1001, 400, 24, false},
        {"32-bit, top row first", 700, 500, 32, true},
        {"8-bit", 1203, 300, 8, false},
    };
    test_support::ScratchDirectory directory;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = directory.Write(
            "picture.bmp",
            test_support::Encode(test_support::PatternBmp(row.width, row.height, row.bitsPerPixel, row.topDown)));
        const size_t stride = (static_cast<size_t>(row.width) * row.bitsPerPixel / 8 + 3) / 4 * 4;
        CPixelImage image;
        const size_t before = liveBytes;
        peakBytes = before;

        ASSERT_TRUE(image.LoadBmp(path.c_str()));

        const size_t held = peakBytes - before;
        EXPECT_GE(held, image.PixelByteCount());
        EXPECT_LE(held, image.PixelByteCount() + 1 + stride + 64) << "more than one file row beside the image";
    }
}

}  // namespace
