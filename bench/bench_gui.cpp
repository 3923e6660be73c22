// The application loop's speed with and without the window. Each iteration spends about 40 us of
// simulated work; on an improvement the loop shows two new 256 x 256 pictures and a 150-line listing,
// every tenth iteration a 24-line status, and it polls the window's events once per iteration, as the
// demo does. The loop without a window does the same work and prepares the same pictures and texts.
// Compare items_per_second of a WithWindow run with the WithoutWindow run of the same period, or read
// the ratio of BM_LoopRatio, which alternates the two. BM_DemoLoopRatio does the same with the demo's
// own loop: the application object with its window against the evolution without one. Needs an X
// display (DISPLAY); without one the window runs report an error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/velquin.h"
#include "bench_support.h"
#include "evolution/evolution_loop.h"
#include "evolution/genome.h"
#include "evolution/genome_text.h"
#include "evolution/random_source.h"
#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "gui/picture.h"
#include "gui/picture_rows.h"
#include "image/pixel_image.h"

namespace {

void SimulatedWork()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(40);
    while (std::chrono::steady_clock::now() < end) {
    }
}

// What an iteration of the demo's loop has to show.
struct DisplayStep {
    bool improved = false;
    bool statusDue = false;
};

// The demo's display inputs, changed a little on every improvement.
struct DisplayInputs {
    CPixelImage best{256, 256, Rgb, false};
    CPixelImage difference{256, 256, Rgb, false};
    std::string listing;
    std::string status;
    int improvements = 0;

    DisplayInputs()
    {
        std::memset(best.pixels, 40, best.PixelByteCount());
        std::memset(difference.pixels, 200, difference.PixelByteCount());
    }

    void Improve()
    {
        ++improvements;
        best.pixels[(improvements * 7919) % best.PixelByteCount()] ^= 0x5a;
        difference.pixels[(improvements * 104729) % difference.PixelByteCount()] ^= 0xa5;
        listing.clear();
        char line[96];
        for (int i = 0; i < 150; ++i) {
            std::snprintf(line, sizeof line, "%3d: x %4d y %4d r %3d colour %4d %4d %4d\n", i,
                          (i * 37 + improvements) % 512, (i * 91) % 512, i % 60, i * 3 % 255, i * 5 % 255, i * 7 % 255);
            listing += line;
        }
    }

    void Status(int iteration)
    {
        status.clear();
        char line[64];
        for (int i = 0; i < 24; ++i) {
            std::snprintf(line, sizeof line, "iteration %d, line %d\n", iteration, i);
            status += line;
        }
    }

    // The inputs of one iteration of the loop: an improvement on every period-th iteration, the status
    // on every tenth.
    DisplayStep Prepare(int iteration, int period)
    {
        const DisplayStep step{iteration % period == 0, iteration % 10 == 0};
        if (step.improved)
            Improve();
        if (step.statusDue)
            Status(iteration);
        return step;
    }
};

// The window benchmarks report an error instead of running when there is no X display.
bool SkippedWithoutDisplay(benchmark::State& state)
{
    if (std::getenv("DISPLAY") != nullptr)
        return false;
    state.SkipWithError("needs an X display");
    return true;
}

// The demo's window: its five widgets where the application places them for a 512 x 512 picture.
struct CDemoWindow {
    std::unique_ptr<CApplicationHandlerInterface> handler{MakeApplicationHandler()};
    std::unique_ptr<CMainWindowInterface> window;
    Widget* statusLabel = nullptr;
    Widget* targetView = nullptr;
    Widget* differenceView = nullptr;
    Widget* bestView = nullptr;
    Widget* listingLabel = nullptr;

    CDemoWindow()
    {
        handler->Prepare();
        window.reset(MakeMainWindow(0, 0, 1024, 700, "Velquin benchmark"));
        statusLabel = window->CreateLabel(16, 268, 1008, 400, "", nullptr);
        targetView = window->CreateImageWidget(8, 8, 256, 256, nullptr);
        differenceView = window->CreateImageWidget(272, 288, 256, 256, nullptr);
        bestView = window->CreateImageWidget(272, 8, 256, 256, nullptr);
        listingLabel = window->CreateLabel(532, 0, 1516, 700, "", nullptr);
        window->Show(nullptr);
    }

    // Shows a target picture as the demo does before its loop, and lets it reach the screen.
    void ShowTarget(const DisplayInputs& inputs)
    {
        window->SetWidgetImage(targetView, &inputs.best);
        Settle();
    }

    // Lets the window map and draw its first frame before anything is timed.
    void Settle()
    {
        for (int i = 0; i < 50; ++i)
            handler->PollEvents();
    }

    // Hands the window what the step has to show, then polls its events; true when it asked to quit.
    bool Present(const DisplayInputs& inputs, DisplayStep step)
    {
        if (step.improved) {
            window->SetWidgetText(listingLabel, inputs.listing.c_str());
            window->SetWidgetImage(bestView, &inputs.best);
            window->SetWidgetImage(differenceView, &inputs.difference);
        }
        if (step.statusDue)
            window->SetWidgetText(statusLabel, inputs.status.c_str());
        return handler->PollEvents();
    }
};

// Range(0): an improvement on every Range(0)-th iteration.
void BM_LoopWithoutWindow(benchmark::State& state)
{
    const int period = static_cast<int>(state.range(0));
    DisplayInputs inputs;
    int iteration = 0;
    for (auto _ : state) {
        SimulatedWork();
        inputs.Prepare(iteration, period);
        benchmark::DoNotOptimize(inputs.listing.data());
        ++iteration;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LoopWithWindow(benchmark::State& state)
{
    if (SkippedWithoutDisplay(state))
        return;
    const int period = static_cast<int>(state.range(0));
    CDemoWindow demo;
    DisplayInputs inputs;
    demo.ShowTarget(inputs);

    int iteration = 0;
    std::chrono::steady_clock::duration inToolkit{};
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SimulatedWork();
        const DisplayStep step = inputs.Prepare(iteration, period);
        const auto start = std::chrono::steady_clock::now();
        const bool quit = demo.Present(inputs, step);
        inToolkit += std::chrono::steady_clock::now() - start;
        if (quit)
            break;
        ++iteration;
    }
    // The share of the loop's time spent in the toolkit's calls, less sensitive to a loaded machine than
    // the comparison of two runs.
    state.counters["toolkit_share"] = std::chrono::duration<double>(inToolkit).count() /
                                      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.SetItemsProcessed(state.iterations());
}

// The picture conversion of SetWidgetImage: a plain per-byte loop against the vectorised rows.
void ConvertPictureReference(const CPixelImage& image, uint8_t* pixels)
{
    const int32_t stride = PictureStride(image.width);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* source = image.pixels + static_cast<size_t>(y) * image.width * 3;
        uint8_t* target = pixels + static_cast<size_t>(image.height - 1 - y) * stride;
        for (int32_t x = 0; x < image.width; ++x) {
            target[3 * x] = source[3 * x + 2];
            target[3 * x + 1] = source[3 * x + 1];
            target[3 * x + 2] = source[3 * x];
        }
    }
}

template <bool kReference>
void BM_ConvertPicture(benchmark::State& state)
{
    CPixelImage image(256, 256, Rgb, false);
    std::memset(image.pixels, 77, image.PixelByteCount());
    std::vector<uint8_t> pixels(PictureByteCount(256, 256));
    for (auto _ : state) {
        if (kReference)
            ConvertPictureReference(image, pixels.data());
        else
            ConvertPicture(image, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK_TEMPLATE(BM_ConvertPicture, true)->Name("BM_ConvertPicture/reference");
BENCHMARK_TEMPLATE(BM_ConvertPicture, false)->Name("BM_ConvertPicture/vectorised");

// The copy SetWidgetImage takes of a 256 x 256 colour picture: the C library's memcpy against vector
// loads and stores.
template <bool kLibrary>
void BM_CopyPicture(benchmark::State& state)
{
    std::vector<uint8_t> source(256 * 256 * 3, 5), target(256 * 256 * 3);
    for (auto _ : state) {
        if (kLibrary)
            std::memcpy(target.data(), source.data(), source.size());
        else
            CopyPictureBytes(source.data(), target.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK_TEMPLATE(BM_CopyPicture, true)->Name("BM_CopyPicture/memcpy");
BENCHMARK_TEMPLATE(BM_CopyPicture, false)->Name("BM_CopyPicture/vector");

// One poll with nothing to do, and one that brings the demo's two pictures and two texts to the screen.
void BM_PollEvents(benchmark::State& state)
{
    if (SkippedWithoutDisplay(state))
        return;
    const bool redraw = state.range(0) != 0;
    CDemoWindow demo;
    DisplayInputs inputs;
    demo.Settle();
    int iteration = 0;
    for (auto _ : state) {
        if (redraw) {
            inputs.Improve();
            inputs.Status(iteration++);
            demo.window->SetWidgetText(demo.listingLabel, inputs.listing.c_str());
            demo.window->SetWidgetText(demo.statusLabel, inputs.status.c_str());
            demo.window->SetWidgetImage(demo.bestView, &inputs.best);
            demo.window->SetWidgetImage(demo.differenceView, &inputs.difference);
            std::this_thread::sleep_for(std::chrono::milliseconds(17));
        }
        const auto start = std::chrono::steady_clock::now();
        demo.handler->PollEvents();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_PollEvents)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollEvents)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

// Both loops in alternating blocks of 100 iterations, so a load that changes during the run weighs on
// both alike; `ratio` is the iterations per second with the window over those without.
void BM_LoopRatio(benchmark::State& state)
{
    if (SkippedWithoutDisplay(state))
        return;
    const int period = static_cast<int>(state.range(0));
    CDemoWindow demo;
    DisplayInputs inputs;
    demo.ShowTarget(inputs);

    using Clock = std::chrono::steady_clock;
    Clock::duration withWindow{}, withoutWindow{};
    int iteration = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 100; ++i, ++iteration) {
            SimulatedWork();
            inputs.Prepare(iteration, period);
            benchmark::DoNotOptimize(inputs.listing.data());
        }
        const auto middle = Clock::now();
        for (int i = 0; i < 100; ++i, ++iteration) {
            SimulatedWork();
            demo.Present(inputs, inputs.Prepare(iteration, period));
        }
        const auto end = Clock::now();
        withoutWindow += middle - start;
        withWindow += end - middle;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(withoutWindow).count() / std::chrono::duration<double>(withWindow).count();
    state.SetItemsProcessed(state.iterations() * 200);
}

// The genome listing of an evolved best genome: printf per line, as it was written before, against the
// listing's own formatting.
void FormatListingWithPrintf(const Genome& genome, std::string& text)
{
    text.clear();
    char line[96];
    for (int32_t number = 0; number < kCircleCount; ++number) {
        const Circle& c = genome.circles[number];
        const int length = std::snprintf(line, sizeof line, "%03d %03d %03d %03d %03d %03d %03d\n", number, c.x, c.y,
                                         c.radius, c.red, c.green, c.blue);
        text.append(line, static_cast<size_t>(length));
    }
}

template <bool kPrintf>
void BM_GenomeListing(benchmark::State& state)
{
    static const Genome evolved = [] {
        const std::unique_ptr<CPixelImage> target = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
        BenchSupport::EvolveHeadless(*target, 1, 3'000);
        return bestGenome;
    }();
    std::string text;
    for (auto _ : state) {
        if (kPrintf)
            FormatListingWithPrintf(evolved, text);
        else
            FormatGenomeListing(evolved, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_GenomeListing, true)->Name("BM_GenomeListing/printf")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_GenomeListing, false)->Name("BM_GenomeListing/direct")->Unit(benchmark::kMicrosecond);

// The demo itself: CVelquin::Run with its window against RunEvolution with a host that shows nothing,
// from the same start (a reset state and seed 1), alternating. Range(0) iterations are timed after
// kWarmUpIterations that are not: the window's first frames, which the demo pays once, and the first
// iterations, where nearly every candidate is a new best, would otherwise weigh as if they lasted.
// `ratio` is the iterations per second with the window over those without; both runs must end on the
// same best score, or the display changed the evolution. The evaluation uses its default thread count,
// so run this without pinning it to fewer cores than that.
constexpr int32_t kWarmUpIterations = 500;

// Times the loop from the end of the warm-up to the last iteration; asked where the loop asks its stop
// query.
class CLoopTimer {
public:
    explicit CLoopTimer(int32_t iterations) : last(kWarmUpIterations + iterations) {}
    // True once the loop has run its iterations.
    bool Done()
    {
        if (iteration == kWarmUpIterations)
            start = std::chrono::steady_clock::now();
        if (iteration < last)
            return false;
        end = std::chrono::steady_clock::now();
        return true;
    }
    std::chrono::steady_clock::duration Elapsed() const { return end - start; }

private:
    int32_t last;
    std::chrono::steady_clock::time_point start{}, end{};
};

class CTimedHeadlessHost final : public CEvolutionHostInterface {
public:
    explicit CTimedHeadlessHost(int32_t iterations) : timer(iterations) {}
    void ShowNewBest() override
    {
        if (iteration >= kWarmUpIterations)
            ++newBests;
    }
    void ShowStatus() override {}
    bool StopRequested() override { return timer.Done(); }

    CLoopTimer timer;
    int64_t newBests = 0;
};

class CTimedStopQuery final : public CVelquinStopQueryInterface {
public:
    explicit CTimedStopQuery(int32_t iterations) : timer(iterations) {}
    bool StopRequested(CApplicationHandlerInterface& handler) override
    {
        const bool quit = handler.PollEvents();
        return timer.Done() || quit;
    }

    CLoopTimer timer;
};

void BM_DemoLoopRatio(benchmark::State& state)
{
    if (SkippedWithoutDisplay(state))
        return;
    const int32_t iterations = static_cast<int32_t>(state.range(0));
    const std::unique_ptr<CPixelImage> target = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
    const std::unique_ptr<CPixelImage> rendering = BenchSupport::MakeRenderingFor(*target);
    // Run reads the target picture from the working directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(BenchSupport::DemoPicturePath()).parent_path());

    using Clock = std::chrono::steady_clock;
    Clock::duration withWindow{}, withoutWindow{};
    int64_t newBests = 0;
    for (auto _ : state) {
        ResetEvolutionState();
        SeedRandom(1);
        CTimedHeadlessHost headless(iterations);
        RunEvolution(*target, *rendering, headless);
        withoutWindow += headless.timer.Elapsed();
        newBests += headless.newBests;
        const int64_t headlessBest = bestScore;

        ResetEvolutionState();
        SeedRandom(1);
        CVelquin application;
        CTimedStopQuery stopQuery(iterations);
        if (application.Run(stopQuery) != 0 || iteration != kWarmUpIterations + iterations) {
            state.SkipWithError("the demo did not run its iterations");
            break;
        }
        withWindow += stopQuery.timer.Elapsed();
        if (bestScore != headlessBest) {
            state.SkipWithError("the run with the window evolved differently");
            break;
        }
    }
    std::filesystem::current_path(previous);
    const double loops = static_cast<double>(state.iterations()) * iterations;
    state.counters["ratio"] =
        std::chrono::duration<double>(withoutWindow).count() / std::chrono::duration<double>(withWindow).count();
    state.counters["headless_per_second"] = loops / std::chrono::duration<double>(withoutWindow).count();
    state.counters["window_per_second"] = loops / std::chrono::duration<double>(withWindow).count();
    // The share of the timed iterations that found a new best genome.
    state.counters["new_best_share"] = static_cast<double>(newBests) / loops;
}
BENCHMARK(BM_DemoLoopRatio)->Arg(2'000)->Arg(10'000)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoopRatio)->Arg(1)->Arg(4)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoopWithoutWindow)->Arg(1)->Arg(4)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopWithWindow)->Arg(1)->Arg(4)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
