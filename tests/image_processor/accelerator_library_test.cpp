// Runs with the stand-in libTVX.so on the library search path (TVX.dll in a folder on PATH on Windows),
// so the binding found it before main.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "image_fixture.h"
#include "image_processor/accelerator.h"
#include "image_processor/image_processor.h"

namespace {

// The stand-in as the process has it loaded, null when it is not; on Linux this takes a reference that
// ForgetLoaded gives back, on Windows it takes none.
void* FindLoaded()
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetModuleHandleA("TVX.dll"));
#else
    // RTLD_NOLOAD yields a handle only if the library is already resident, so the lookup cannot
    // load it and hide a failed binding at start-up.
    return dlopen("libTVX.so", RTLD_NOW | RTLD_NOLOAD);
#endif
}

// On Linux each non-null result of FindLoaded needs exactly one call here; a reference left over
// would keep the library mapped after ReleaseAccelerator.
void ForgetLoaded(void* handle)
{
#ifdef _WIN32
    (void)handle;
#else
    dlclose(handle);
#endif
}

// A name the library does not export gives null, which the entry comparison below relies on.
void* ExportOf(void* handle, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

using image_fixture::Bytes;
using image_fixture::FilledImage;
using image_fixture::MakeImage;
using image_fixture::PixelsOf;
using image_fixture::StdoutOf;

// The loaded stand-in and its control exports.
class StandinLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        handle_ = FindLoaded();
        // A fatal failure here leaves SetUp before exports are looked up on a null handle, and the
        // test body is then skipped.
        ASSERT_NE(handle_, nullptr) << "the stand-in library was not loaded at start-up";
        setAnswer_ = reinterpret_cast<void (*)(int32_t)>(ExportOf(handle_, "StandinSetAnswer"));
        calls_ = reinterpret_cast<int32_t (*)()>(ExportOf(handle_, "StandinCalls"));
        argument_ = reinterpret_cast<const void* (*)(int32_t)>(ExportOf(handle_, "StandinArgument"));
        ASSERT_TRUE(setAnswer_ && calls_ && argument_);
    }
    void TearDown() override
    {
        // TearDown runs even after SetUp has failed, and the release test clears the handle
        // itself, so null must be accepted.
        if (handle_ != nullptr)
            ForgetLoaded(handle_);
    }

    void* handle_ = nullptr;
    void (*setAnswer_)(int32_t) = nullptr;
    int32_t (*calls_)() = nullptr;
    const void* (*argument_)(int32_t) = nullptr;
};

constexpr const char* kDifferenceMismatch =
    "error: input images and output image do not match for ImageProcessor::AbsoluteDifference\n";

TEST_F(StandinLibrary, EveryEntryIsTheLibrarysExportOrNullWhenMissing)
{
    EXPECT_TRUE(AcceleratorLoaded());
    // Names and entries share one index. A missing export gives null on both sides and still
    // matches, so the loop alone would also pass with nothing bound; the named checks after it
    // rule that out.
    for (int i = 0; i < kAcceleratorEntryCount; ++i)
        EXPECT_EQ(acceleratorEntries[i], ExportOf(handle_, kAcceleratorEntryNames[i])) << kAcceleratorEntryNames[i];
    EXPECT_NE(acceleratorEntries[AcceleratorEntryIndex("AbsoluteDifference")], nullptr);
    EXPECT_NE(acceleratorEntries[AcceleratorEntryIndex("GaussianSmooth3x3")], nullptr);
    EXPECT_NE(acceleratorEntries[AcceleratorEntryIndex("NearestNeighbor_CleanupGPU")], nullptr);
    EXPECT_EQ(acceleratorEntries[AcceleratorEntryIndex("ConvertImage")], nullptr);
    EXPECT_EQ(AcceleratorConvertImageEntry(), nullptr);
}

TEST_F(StandinLibrary, NonZeroAnswerEndsTheDifferenceBeforeAnyFormatTest)
{
    setAnswer_(1);
    // The three images have three different types, so a format test that ran would print the
    // mismatch message; empty stdout shows it was never reached.
    auto first = MakeImage(3, 2, Rgb);
    auto planar = MakeImage(3, 2, RgbPlanar);
    auto output = FilledImage(3, 2, Gray, 0xEE);
    // The counter belongs to the library and carries on between tests, so only the increase is
    // compared.
    const int32_t before = calls_();
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::AbsoluteDifference(first.get(), planar.get(), output.get()); }), "");
    EXPECT_EQ(calls_(), before + 1);
    // The entry receives the caller's own image records in the order given, not copies.
    EXPECT_EQ(argument_(0), first.get());
    EXPECT_EQ(argument_(1), planar.get());
    EXPECT_EQ(argument_(2), output.get());
    EXPECT_EQ(PixelsOf(*output), Bytes(6, 0x5A)) << "the library wrote the output through the image record";
}

TEST_F(StandinLibrary, ZeroAnswerFallsBackToTheOperationsOwnCode)
{
    // The library keeps its answer between calls, so one setting covers both calls below, and the
    // test does not depend on what an earlier one left.
    setAnswer_(0);
    auto first = MakeImage(3, 1, Gray, {10, 250, 9});
    auto second = MakeImage(3, 1, Gray, {250, 10, 9});
    auto output = FilledImage(3, 1, Gray, 0xEE);
    const int32_t before = calls_();
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::AbsoluteDifference(first.get(), second.get(), output.get()); }), "");
    EXPECT_EQ(PixelsOf(*output), (Bytes{240, 240, 0}));

    auto planar = MakeImage(3, 1, RgbPlanar);
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::AbsoluteDifference(first.get(), planar.get(), output.get()); }),
              kDifferenceMismatch);
    // The mismatched call counts as well: the library is asked first, and the format test follows
    // only after its zero answer.
    EXPECT_EQ(calls_(), before + 2);
}

TEST_F(StandinLibrary, MissingConvertExportLeavesConversionToOwnCode)
{
    auto red = MakeImage(1, 1, Rgb, {255, 0, 0});
    auto gray = FilledImage(1, 1, Gray, 0xEE);
    ImageProcessor::ConvertImage(red.get(), gray.get(), false, nullptr);
    // The output started at 0xEE, which is 238, so 76 shows that a conversion ran although the
    // convert entry is null.
    EXPECT_EQ(gray->pixels[0], 76);
}

TEST_F(StandinLibrary, ReleaseUnloadsAndALaterLoadBindsAgain)
{
    // The reference taken in SetUp has to go first, or ReleaseAccelerator could not unmap the
    // library. Clearing the handle keeps TearDown from closing it twice. The control functions
    // found in SetUp point into the library and must not be called once it is released.
    ForgetLoaded(handle_);
    handle_ = nullptr;

    ReleaseAccelerator();
    EXPECT_FALSE(AcceleratorLoaded());
    for (int i = 0; i < kAcceleratorEntryCount; ++i)
        EXPECT_EQ(acceleratorEntries[i], nullptr) << kAcceleratorEntryNames[i];
    // Null entries only show that the table was cleared; this lookup asks the system loader
    // whether the library itself has gone.
    EXPECT_EQ(FindLoaded(), nullptr) << "the library is still mapped";

    // Loading again also leaves the process as the fixture expects it, since SetUp fails for any
    // later test that finds the library absent.
    EXPECT_EQ(StdoutOf([] { LoadAccelerator(); }), "info: loaded Tarvoni Performance Primitives (TVX)\n");
    EXPECT_TRUE(AcceleratorLoaded());
    EXPECT_NE(AcceleratorAbsoluteDifferenceEntry(), nullptr);

    // A second load while bound changes nothing and prints nothing.
    void* bound = acceleratorEntries[AcceleratorEntryIndex("AbsoluteDifference")];
    EXPECT_EQ(StdoutOf([] { LoadAccelerator(); }), "");
    EXPECT_EQ(acceleratorEntries[AcceleratorEntryIndex("AbsoluteDifference")], bound);
}

}  // namespace
