#include <gtest/gtest.h>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <cstring>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "image_processor/accelerator.h"

namespace {

using image_fixture::StdoutOf;

// The Windows search is tested with its own folders in accelerator_search_test.cpp.
#ifndef _WIN32

struct ProbeRun {
    int status = -1;
    std::string output;
};

// Runs the probe program in a process of its own, with the stand-in library's directory as the only
// library search path or with no library search path at all.
ProbeRun RunProbe(bool withLibrary)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0)
            variables.emplace_back(*entry);
    }
    if (withLibrary)
        variables.emplace_back(std::string("LD_LIBRARY_PATH=") + VELQUIN_ACCELERATOR_DIRECTORY);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    ProbeRun run;
    int channel[2];
    if (pipe(channel) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    char program[] = VELQUIN_ACCELERATOR_PROBE;
    char* arguments[] = {program, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (spawned == 0) {
        char buffer[256];
        ssize_t count;
        while ((count = read(channel[0], buffer, sizeof buffer)) > 0)
            run.output.append(buffer, static_cast<size_t>(count));
        waitpid(child, &run.status, 0);
    }
    close(channel[0]);
    return run;
}

TEST(AcceleratorBinding, WithoutTheLibraryNothingIsPrintedAndOwnCodeRuns)
{
    const ProbeRun run = RunProbe(false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "difference 240\n");
}

TEST(AcceleratorBinding, LibraryOnTheSearchPathIsBoundAndAnnouncedBeforeMain)
{
    // The stand-in answers zero, so the result is the operation's own.
    const ProbeRun run = RunProbe(true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "info: loaded Tarvoni Performance Primitives (TVX)\ndifference 240\n");
}

#endif  // _WIN32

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
    EXPECT_EQ(AcceleratorEntryIndex("AbsoluteDifference"), 30);
    EXPECT_EQ(AcceleratorEntryIndex("ConvertImage"), 44);
    EXPECT_EQ(AcceleratorEntryIndex("GaussianSmooth3x3"), 0);
    EXPECT_EQ(AcceleratorEntryIndex("NearestNeighbor_CleanupGPU"), kAcceleratorEntryCount - 1);
    EXPECT_EQ(AcceleratorEntryIndex("ConvertImages"), -1);

    image_fixture::ScopedAcceleratorEntry convert("ConvertImage", reinterpret_cast<void*>(&FakeConvert));
    image_fixture::ScopedAcceleratorEntry difference("AbsoluteDifference", reinterpret_cast<void*>(&FakeDifference));
    EXPECT_EQ(AcceleratorConvertImageEntry(), &FakeConvert);
    EXPECT_EQ(AcceleratorAbsoluteDifferenceEntry(), &FakeDifference);
}

TEST(AcceleratorBinding, ReleaseClearsEveryEntryAndLoadingWithoutTheLibraryIsSilent)
{
    void* saved[kAcceleratorEntryCount];
    std::memcpy(saved, acceleratorEntries, sizeof saved);
    for (void*& entry : acceleratorEntries)
        entry = reinterpret_cast<void*>(&FakeDifference);

    ReleaseAccelerator();
    for (int i = 0; i < kAcceleratorEntryCount; ++i)
        EXPECT_EQ(acceleratorEntries[i], nullptr) << kAcceleratorEntryNames[i];
    EXPECT_FALSE(AcceleratorLoaded());
    EXPECT_EQ(StdoutOf([] { LoadAccelerator(); }), "");
    EXPECT_EQ(AcceleratorAbsoluteDifferenceEntry(), nullptr);

    std::memcpy(acceleratorEntries, saved, sizeof saved);
}

}  // namespace
