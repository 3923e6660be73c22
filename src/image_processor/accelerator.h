#pragma once

#include <cstdint>

class CPixelImage;

// Optional accelerator library of image primitives, bound at start-up when the dynamic loader finds it
// ("libTVX.so" on Linux, "TVX.dll" on Windows) and released at process exit.
//
// The binding is made by a process-wide object during static initialisation. Every accessor below makes
// sure that object exists first, so an operation called from another translation unit's static
// initialiser already sees the bound table.

// The two entries the image operations call. Both answer non-zero when they served the call.
using AcceleratorConvertImage = int32_t (*)(const CPixelImage* source, CPixelImage* destination, int32_t fastGray);
using AcceleratorAbsoluteDifference = int32_t (*)(const CPixelImage* first, const CPixelImage* second,
                                                  CPixelImage* output);

constexpr int kAcceleratorEntryCount = 50;

// Export names in table order.
extern const char* const kAcceleratorEntryNames[kAcceleratorEntryCount];

// Looked-up entry points in table order; null when the library or the export is missing. Written only by
// LoadAccelerator and ReleaseAccelerator (and by tests that stand in an entry).
extern void* acceleratorEntries[kAcceleratorEntryCount];

// Index of a name in the table, or -1.
int AcceleratorEntryIndex(const char* name);

// Loads the library and looks up all entries, unless one is already bound; prints the info line when it
// loaded. A missing library or export is silent.
void LoadAccelerator();

// Unloads a bound library and sets every entry to null.
void ReleaseAccelerator();

// True while a library is bound.
bool AcceleratorLoaded();

// Typed views of the two entries that are called; null when unbound.
AcceleratorConvertImage AcceleratorConvertImageEntry();
AcceleratorAbsoluteDifference AcceleratorAbsoluteDifferenceEntry();
