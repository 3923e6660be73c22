/*
 * Checks how the accelerator table is filled at start-up, looked up by name and cleared. Binding
 * happens before main, so it is observed from outside, in probe processes started with a chosen
 * library search path. The other tests work on this process's own acceleratorEntries, which all
 * tests in the process share, so each puts back what it changes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "image_fixture.h"
#include "image_processor/accelerator.h"
#include "support/child_process.h"

namespace {

using image_fixture::StdoutOf;

// On Windows the library search has tests of its own, in accelerator_search_test.cpp.
#ifndef _WIN32
struct ProbeRun {
    std::optional<int> status;
    std::string output;
};

// Runs the probe program in a process of its own, with the stand-in library's directory as the only
// library search path or with no library search path at all.
ProbeRun RunProbe(bool withLibrary)
{
    test_support::ChildLaunch launch;
    launch.program = VELQUIN_ACCELERATOR_PROBE;
    // Removed first in both cases, so that a search path inherited from the test's own environment
    // cannot lead to the library.
    launch.unsetVariables.push_back("LD_LIBRARY_PATH");
    if (withLibrary)
        launch.setVariables.emplace_back("LD_LIBRARY_PATH", VELQUIN_ACCELERATOR_DIRECTORY);
    test_support::CChildProcess probe(launch);
    ProbeRun run;
    run.status = probe.WaitForExit(std::chrono::seconds(60));
    run.output = probe.Output();
    return run;
}

TEST(AcceleratorBinding, WithoutTheLibraryNothingIsPrintedAndOwnCodeRuns)
{
    const ProbeRun run = RunProbe(false);
    EXPECT_EQ(run.status, std::optional<int>(0));
    // Equality with the whole output also proves that no message about the missing library was
    // printed.
    EXPECT_EQ(run.output, "difference 240\n");
}

TEST(AcceleratorBinding, LibraryOnTheSearchPathIsBoundAndAnnouncedBeforeMain)
{
    // The stand-in answers zero, so the result is the operation's own.
    const ProbeRun run = RunProbe(true);
    EXPECT_EQ(run.status, std::optional<int>(0));
    EXPECT_EQ(run.output, "info: loaded Tarvoni Performance Primitives (TVX)\ndifference 240\n");
}

#endif  // _WIN32

// Only the address of this function is used. Its signature has to match the entry type for the
// comparison with AcceleratorConvertImageEntry to compile.
int32_t FakeConvert(const CPixelImage*, CPixelImage*, int32_t)
{
    return 0;
}
int32_t FakeDifference(const CPixelImage*, const CPixelImage*, CPixelImage*)
{
    return 0;
}

TEST(AcceleratorBinding, CalledEntriesSitAtTheirPlacesInTheTable)
{
    // The positions are fixed numbers, so inserting or reordering a name in the table fails here.
    EXPECT_EQ(AcceleratorEntryIndex("AbsoluteDifference"), 30);
    EXPECT_EQ(AcceleratorEntryIndex("ConvertImage"), 44);
    EXPECT_EQ(AcceleratorEntryIndex("GaussianSmooth3x3"), 0);
    EXPECT_EQ(AcceleratorEntryIndex("NearestNeighbor_CleanupGPU"), kAcceleratorEntryCount - 1);
    // One letter longer than a listed name: a lookup that compared only the beginning would answer
    // 44 instead of -1.
    EXPECT_EQ(AcceleratorEntryIndex("ConvertImages"), -1);

    // Two different functions are entered, so an accessor that read the other's place would be
    // noticed.
    image_fixture::ScopedAcceleratorEntry convert("ConvertImage", reinterpret_cast<void*>(&FakeConvert));
    image_fixture::ScopedAcceleratorEntry difference("AbsoluteDifference", reinterpret_cast<void*>(&FakeDifference));
    EXPECT_EQ(AcceleratorConvertImageEntry(), &FakeConvert);
    EXPECT_EQ(AcceleratorAbsoluteDifferenceEntry(), &FakeDifference);
}

TEST(AcceleratorBinding, ReleaseClearsEveryEntryAndLoadingWithoutTheLibraryIsSilent)
{
    // The table may hold real entries from start-up, so all of it is saved before it is
    // overwritten.
    void* saved[kAcceleratorEntryCount];
    std::memcpy(saved, acceleratorEntries, sizeof saved);
    // Every place gets a non-null value first; otherwise an entry that ReleaseAccelerator skipped
    // could pass as cleared.
    for (void*& entry : acceleratorEntries)
        entry = reinterpret_cast<void*>(&FakeDifference);

    ReleaseAccelerator();
    for (int i = 0; i < kAcceleratorEntryCount; ++i)
        EXPECT_EQ(acceleratorEntries[i], nullptr) << kAcceleratorEntryNames[i];
    EXPECT_FALSE(AcceleratorLoaded());
    // Expects that the library cannot be found from this process; a successful load would print
    // its announcement.
    EXPECT_EQ(StdoutOf([] { LoadAccelerator(); }), "");
    EXPECT_EQ(AcceleratorAbsoluteDifferenceEntry(), nullptr);

    // A failed EXPECT does not leave the test, so the table is restored after failures as well.
    std::memcpy(acceleratorEntries, saved, sizeof saved);
}

}  // namespace
