// A long run of the application object with its window on the platform's native layer: 100,000
// iterations of the demo, with the resident memory sampled along the way. Once the first iterations have
// warmed the caches, the resident size must stay flat.

#include <gtest/gtest.h>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/velquin.h"
#include "evolution/evolution_loop.h"
#include "evolution/genome.h"
#include "evolution/random_source.h"
#include "gui/application_handler_interface.h"
#include "support/scratch_directory.h"

namespace {

constexpr int32_t kIterations = 100'000;

// Resident set size of this process in KiB: the working set on Windows, VmRSS from /proc/self/status
// elsewhere.
int64_t ResidentKilobytes()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<int64_t>(counters.WorkingSetSize / 1024);
#else
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return -1;
#endif
}

// Polls the window's events like the program does and ends the loop after kIterations, sampling the
// resident size at a few iteration counts.
class CBoundedRun final : public CVelquinStopQueryInterface {
public:
    bool StopRequested(CApplicationHandlerInterface& handler) override
    {
        const bool quit = handler.PollEvents();
        if (iteration == 1'000 || iteration == 10'000 || iteration == 50'000 || iteration == kIterations)
            residentKilobytes.emplace(iteration, ResidentKilobytes());
        return quit || iteration >= kIterations;
    }

    std::map<int32_t, int64_t> residentKilobytes;
};

TEST(VelquinSoakTest, ResidentMemoryStaysFlatOver100000Iterations)
{
    const test_support::ScratchDirectory scratch;
    const std::filesystem::path folder = scratch.Path();
    std::filesystem::copy_file(std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp", folder / "tralo_color.bmp");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    ResetEvolutionState();
    SeedRandom(1);
    CVelquin application;
    CBoundedRun run;
    const auto started = std::chrono::steady_clock::now();
    const int result = application.Run(run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::filesystem::current_path(previous);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(iteration, kIterations);
    ASSERT_EQ(run.residentKilobytes.size(), 4u) << "the run ended early";
    for (const auto& [count, kilobytes] : run.residentKilobytes) {
        std::printf("resident after %6d iterations: %6lld KiB\n", count, static_cast<long long>(kilobytes));
        RecordProperty("resident_KiB_at_" + std::to_string(count), std::to_string(kilobytes));
    }
    std::printf("%d iterations in %.1f s, best score %lld\n", kIterations, seconds, static_cast<long long>(bestScore));

    // Flat: less than 1 MiB more after 100,000 iterations than after 10,000.
    EXPECT_LT(run.residentKilobytes[kIterations] - run.residentKilobytes[10'000], 1024);
}

}  // namespace
