#include "image_processor/accelerator.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

const char* const kAcceleratorEntryNames[kAcceleratorEntryCount] = {
    "GaussianSmooth3x3",
    "GaussianSmooth5x5",
    "PrewittX",
    "PrewittY",
    "CalculateGradientImageSobel",
    "SobelX",
    "SobelY",
    "CalculateGradientImagePrewitt",
    "Laplace1",
    "Laplace2",
    "Canny",
    "CannyList",
    "Erode3x3",
    "Dilate3x3",
    "ThresholdBinarize",
    "ThresholdBinarizeInverse",
    "ThresholdFilter",
    "ThresholdFilterInverse",
    "CalculateHSVImage",
    "ApplyAffinePointOperation",
    "Amplify",
    "Invert",
    "FilterHSV2",
    "Or",
    "Xor",
    "And",
    "Add",
    "AddWithSaturation",
    "Subtract",
    "SubtractWithSaturation",
    "AbsoluteDifference",
    "Average",
    "Max",
    "Min",
    "MaxValue",
    "MaxValue_Short",
    "MaxValue_Int",
    "MinValue",
    "MinValue_Short",
    "MinValue_Int",
    "MinMaxValue",
    "MinMaxValue_Short",
    "MinMaxValue_Int",
    "PixelSum",
    "ConvertImage",
    "CalculateHarrisInterestPoints",
    "NearestNeighbor_TrainGPU",
    "NearestNeighbor_ClassifyGPU",
    "NearestNeighbor_ClassifyBundleGPU",
    "NearestNeighbor_CleanupGPU",
};

// Both are constant-initialised (all null) before any dynamic initialisation runs.
void* acceleratorEntries[kAcceleratorEntryCount] = {};

namespace {

constexpr int kConvertImageIndex = 44;
constexpr int kAbsoluteDifferenceIndex = 30;

// Module handle of the bound library, null while none is bound.
void* acceleratorModule = nullptr;

// The library is looked up by bare name, so the dynamic loader's normal search decides where it may come
// from. On Linux a name without a slash is never looked up in the working directory; on Windows the
// default-directories flag keeps the working directory out of the search as well.
void* OpenLibrary()
{
#ifdef _WIN32
    return reinterpret_cast<void*>(LoadLibraryExA("TVX.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
#else
    return dlopen("libTVX.so", RTLD_NOW | RTLD_LOCAL);
#endif
}

void* FindExport(void* module, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

void CloseLibrary(void* module)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Binds the library on construction and releases it on destruction, which the runtime registers to run
// at process exit.
class CAcceleratorBinding {
public:
    CAcceleratorBinding() { LoadAccelerator(); }
    ~CAcceleratorBinding() { ReleaseAccelerator(); }
    CAcceleratorBinding(const CAcceleratorBinding&) = delete;
    CAcceleratorBinding& operator=(const CAcceleratorBinding&) = delete;
};

// Constructed on first use, so whichever translation unit reads the table first during static
// initialisation finds it bound.
void EnsureBinding()
{
    static CAcceleratorBinding binding;
}

// Makes the binding during static initialisation even when no operation runs before main.
[[maybe_unused]] const bool bindingAtStartUp = (EnsureBinding(), true);

}  // namespace

int AcceleratorEntryIndex(const char* name)
{
    for (int index = 0; index < kAcceleratorEntryCount; ++index) {
        if (std::strcmp(kAcceleratorEntryNames[index], name) == 0)
            return index;
    }
    return -1;
}

void LoadAccelerator()
{
    if (acceleratorModule != nullptr)
        return;
    void* module = OpenLibrary();
    if (module == nullptr)
        return;
    acceleratorModule = module;
    for (int index = 0; index < kAcceleratorEntryCount; ++index)
        acceleratorEntries[index] = FindExport(module, kAcceleratorEntryNames[index]);
    std::fputs("info: loaded Tarvoni Performance Primitives (TVX)\n", stdout);
}

void ReleaseAccelerator()
{
    if (acceleratorModule != nullptr) {
        CloseLibrary(acceleratorModule);
        acceleratorModule = nullptr;
    }
    for (void*& entry : acceleratorEntries)
        entry = nullptr;
}

bool AcceleratorLoaded()
{
    EnsureBinding();
    return acceleratorModule != nullptr;
}

AcceleratorConvertImage AcceleratorConvertImageEntry()
{
    EnsureBinding();
    return reinterpret_cast<AcceleratorConvertImage>(acceleratorEntries[kConvertImageIndex]);
}

AcceleratorAbsoluteDifference AcceleratorAbsoluteDifferenceEntry()
{
    EnsureBinding();
    return reinterpret_cast<AcceleratorAbsoluteDifference>(acceleratorEntries[kAbsoluteDifferenceIndex]);
}
