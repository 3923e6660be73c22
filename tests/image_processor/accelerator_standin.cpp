// A stand-in for the accelerator library, built as libTVX.so (TVX.dll on Windows) in a directory of its own. It exports
// "AbsoluteDifference" and two other names of the table, but not "ConvertImage", and lets the test
// choose the answer and see what it was called with.
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The image record as the library sees it: its own mirror of the binary layout, not the system's class.
struct ImageRecord {
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    uint8_t* pixels;
    int32_t type;
    bool ownsPixels;
};

int32_t answer = 0;
int32_t calls = 0;
const void* arguments[3] = {};

}  // namespace

extern "C" {

// When answering non-zero it marks every output byte with 0x5A, so the test sees who wrote the output.
STANDIN_EXPORT int32_t AbsoluteDifference(const void* first, const void* second, void* output)
{
    ++calls;
    arguments[0] = first;
    arguments[1] = second;
    arguments[2] = output;
    if (answer != 0) {
        const ImageRecord* record = static_cast<const ImageRecord*>(output);
        std::memset(record->pixels, 0x5A,
                    static_cast<size_t>(record->width) * static_cast<size_t>(record->height) *
                        static_cast<size_t>(record->bytesPerPixel));
    }
    return answer;
}

STANDIN_EXPORT int32_t GaussianSmooth3x3()
{
    return 0;
}

STANDIN_EXPORT int32_t NearestNeighbor_CleanupGPU()
{
    return 0;
}

STANDIN_EXPORT void StandinSetAnswer(int32_t value)
{
    answer = value;
}

STANDIN_EXPORT int32_t StandinCalls()
{
    return calls;
}

STANDIN_EXPORT const void* StandinArgument(int32_t index)
{
    return arguments[index];
}

}  // extern "C"
