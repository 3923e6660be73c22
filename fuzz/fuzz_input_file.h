#pragma once

// The readers take a path, so each fuzz input is written to one in-memory file (memfd) that is
// reopened through /proc/self/fd on every run: no disk traffic and nothing left behind.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

inline const char* FuzzInputPath(const uint8_t* data, size_t size)
{
    static const int descriptor = memfd_create("velquin-fuzz-input", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0)
        std::abort();
    for (size_t written = 0; written < size;) {
        const ssize_t result = pwrite(descriptor, data + written, size - written, static_cast<off_t>(written));
        if (result <= 0)
            std::abort();
        written += static_cast<size_t>(result);
    }
    return path.c_str();
}

// Reads every pixel byte of a loaded image, so the sanitizer sees any buffer shorter than its header.
template <typename Image>
inline void TouchPixels(const Image& image)
{
    volatile uint8_t sum = 0;
    const size_t count = image.PixelByteCount();
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + image.pixels[i]);
    (void)sum;
}
