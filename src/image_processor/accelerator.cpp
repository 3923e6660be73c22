#include "image_processor/accelerator.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <cctype>
#include <string>
#include <vector>
#endif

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

#ifdef _WIN32
// The folder part of a path, without the separator; empty when there is none.
std::string FolderOf(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// Only a path that names its drive or server ("C:\...", "\\server\...") is the same whatever the
// working directory is; a relative PATH entry such as "." or "bin" would search the working directory.
bool IsFullPath(const std::string& path)
{
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    const bool server = path.size() >= 3 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || server;
}

// The folders searched for "TVX.dll", in order: the program's own folder, the system folders, then the
// folders on PATH. The working directory is left out on purpose, so that a library planted beside a
// picture is never loaded; the platform's plain search would include it, and its safe search flag
// leaves out PATH.
std::vector<std::string> LibraryFolders()
{
    std::vector<std::string> folders;
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        folders.push_back(FolderOf(std::string(buffer, length)));
    length = GetSystemDirectoryA(buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        folders.emplace_back(buffer, length);
    length = GetWindowsDirectoryA(buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        folders.emplace_back(buffer, length);

    const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    std::string path(size, '\0');
    if (size > 0 && GetEnvironmentVariableA("PATH", path.data(), size) == size - 1) {
        path.resize(size - 1);
        size_t begin = 0;
        while (begin <= path.size()) {
            size_t end = path.find(';', begin);
            if (end == std::string::npos)
                end = path.size();
            std::string folder = path.substr(begin, end - begin);
            if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
                folder = folder.substr(1, folder.size() - 2);
            while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
                folder.pop_back();
            if (IsFullPath(folder))
                folders.push_back(folder);
            begin = end + 1;
        }
    }
    return folders;
}

// Loads the first "TVX.dll" of the search folders that loads. The library is named by its full path, and
// its own dependencies are looked for beside it first.
void* OpenLibrary()
{
    for (const std::string& folder : LibraryFolders()) {
        const std::string file = folder + "\\TVX.dll";
        const DWORD attributes = GetFileAttributesA(file.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        if (HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return reinterpret_cast<void*>(module);
    }
    return nullptr;
}
#else
// The library is looked up by bare name, so the dynamic loader's normal search decides where it may come
// from; a name without a slash is never looked up in the working directory.
void* OpenLibrary()
{
    return dlopen("libTVX.so", RTLD_NOW | RTLD_LOCAL);
}
#endif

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
