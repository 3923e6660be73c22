#pragma once

#include <cstdint>

class CPixelImage;

// Optional accelerator library of image primitives, bound at start-up when the dynamic loader finds it
// ("libTVX.so" on Linux, "TVX.dll" on Windows) and released at process exit.

// The two entries the image operations call. Both answer non-zero when they served the call.
using AcceleratorConvertImage = int32_t (*)(const CPixelImage* source, CPixelImage* destination, int32_t fastGray);
using AcceleratorAbsoluteDifference = int32_t (*)(const CPixelImage* first, const CPixelImage* second,
                                                  CPixelImage* output);

constexpr int kAcceleratorEntryCount = 50;

// Export names in table order.
extern const char* const kAcceleratorEntryNames[kAcceleratorEntryCount];

// Looked-up entry points in table order; null when the library or the export is missing.
extern void* acceleratorEntries[kAcceleratorEntryCount];

// Index of a name in the table, or -1.
int AcceleratorEntryIndex(const char* name);

void LoadAccelerator();
void ReleaseAccelerator();

// Typed views of the two entries that are called.
AcceleratorConvertImage AcceleratorConvertImageEntry();
AcceleratorAbsoluteDifference AcceleratorAbsoluteDifferenceEntry();
