// The application object in this process with its window on the platform's native layer (on the X
// display named by DISPLAY, or under Wine on it), read back through the layer's test driver: what the
// window shows is paced apart from the loop, so these tests read the window back at chosen iterations
// and compare the whole evolution with a run that has no window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/display_text.h"
#include "app/velquin.h"
#include "app/window_layout.h"
#include "evolution/evolution_loop.h"
#include "evolution/evolution_snapshot.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "evolution/genome_text.h"
#include "evolution/random_source.h"
#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "image_processor/image_processor.h"
#include "support/scratch_directory.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Stops after a fixed number of iterations.
class CCountingHost final : public CEvolutionHostInterface {
public:
    explicit CCountingHost(int32_t iterations) : iterations(iterations) {}
    void ShowNewBest() override {}
    void ShowStatus() override {}
    bool StopRequested() override { return iteration >= iterations; }

private:
    int32_t iterations;
};

// Asked where the program polls its events; `visit` runs at each poll, after the display had its turn.
class CVisitingStopQuery final : public CVelquinStopQueryInterface {
public:
    CVisitingStopQuery(int32_t iterations, std::function<void(CApplicationHandlerInterface&)> visit)
        : iterations(iterations), visit(std::move(visit))
    {}
    bool StopRequested(CApplicationHandlerInterface& handler) override
    {
        const bool quit = handler.PollEvents();
        visit(handler);
        return quit || iteration >= iterations || ::testing::Test::HasFatalFailure();
    }

private:
    int32_t iterations;
    std::function<void(CApplicationHandlerInterface&)> visit;
};

class VelquinRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unavailable = driver->Unavailable();
        ASSERT_TRUE(unavailable.empty()) << unavailable;
        const std::filesystem::path picture = std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp";
        CPixelImage captured;
        ASSERT_TRUE(captured.Load(picture.string().c_str()));
        layout = ComputeLayout(captured.width, captured.height);
        target = std::make_unique<CPixelImage>(layout.workingWidth, layout.workingHeight, Rgb, false);
        ImageProcessor::Resize(&captured, target.get(), nullptr, true);

        std::filesystem::copy_file(picture, std::filesystem::path(folder.Path()) / "tralo_color.bmp");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        ResetEvolutionState();
        SeedRandom(1);
    }

    void TearDown() override
    {
        if (!previous.empty())
            std::filesystem::current_path(previous);
    }

    // The screen's pixels of a widget, as R, G, B bytes, top row first.
    Bytes Screenshot(const WidgetPlacement& place)
    {
        const CWindowDriver::NativeWindow window = driver->FindShownWindow(kWindowTitle);
        int originX = 0, originY = 0, width = 0, height = 0;
        if (window == 0 || !driver->ClientArea(window, originX, originY, width, height))
            return {};
        return driver->Capture(originX + place.x, originY + place.y, place.width, place.height);
    }

    // Polls the window's events until both views show the pictures, or gives up after a while.
    bool ScreenShows(CApplicationHandlerInterface& handler, const Bytes& best, const Bytes& difference)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            handler.PollEvents();
            if (Screenshot(layout.bestView) == best && Screenshot(layout.differenceView) == difference)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::unique_ptr<CWindowDriver> driver = MakeWindowDriver();
    test_support::ScratchDirectory folder;
    std::filesystem::path previous;
    VelquinLayout layout;
    std::unique_ptr<CPixelImage> target;
};

TEST_F(VelquinRunTest, TheWindowLeavesTheEvolutionAsItIsWithoutOne)
{
    constexpr int32_t kIterations = 600;
    {
        const std::unique_ptr<CPixelImage> rendering =
            std::make_unique<CPixelImage>(target->width, target->height, Rgb, false);
        CCountingHost host(kIterations);
        RunEvolution(*target, *rendering, host);
    }
    const EvolutionSnapshot headless = TakeEvolutionSnapshot();

    ResetEvolutionState();
    SeedRandom(1);
    CVelquin application;
    CVisitingStopQuery stopQuery(kIterations, [](CApplicationHandlerInterface&) {});
    ASSERT_EQ(application.Run(stopQuery), 0);

    // Every genome, score and counter, and the random source: the display draws nothing.
    EXPECT_TRUE(TakeEvolutionSnapshot() == headless);
    EXPECT_EQ(iteration, kIterations);
}

TEST_F(VelquinRunTest, AfterAPauseOfADisplayIntervalTheWindowShowsTheCurrentBestAndStatus)
{
    // The first iteration, the first status, and a later one where new best genomes have become rare.
    const int32_t checkpoints[] = {1, 10, 400};
    constexpr int32_t kLast = 400;
    CVelquin application;
    int checked = 0;
    auto visit = [&](CApplicationHandlerInterface& handler) {
        for (const int32_t checkpoint : checkpoints) {
            // Before the checkpoint's iteration, let more than an interval pass since anything was shown;
            // the next poll must then bring everything up to date, whether or not that iteration found a
            // new best genome.
            if (iteration == checkpoint - 1)
                std::this_thread::sleep_for(kDisplayInterval + 2ms);
            if (iteration != checkpoint)
                continue;
            SCOPED_TRACE("at iteration " + std::to_string(checkpoint));
            ++checked;
            const CVelquin::Views views = application.CurrentViews();
            ASSERT_NE(views.window, nullptr);

            std::vector<char> text(16384);
            std::string expected;
            FormatGenomeListing(bestGenome, expected);
            ASSERT_TRUE(
                views.window->GetWidgetText(views.listingLabel, text.data(), static_cast<int32_t>(text.size())));
            EXPECT_EQ(std::string(text.data()), expected);

            expected.clear();
            if (checkpoint >= 10) {
                StatusFigures figures;
                figures.iteration = iteration;
                figures.lastStoredScore = lastStoredScore;
                figures.bestScore = bestScore;
                figures.scores = scores;
                figures.bestGenome = &bestGenome;
                figures.pixelCount = static_cast<int64_t>(target->width) * target->height;
                FormatStatus(figures, expected);
            }
            ASSERT_TRUE(views.window->GetWidgetText(views.statusLabel, text.data(), static_cast<int32_t>(text.size())));
            EXPECT_EQ(std::string(text.data()), expected);

            // The best genome rendered by the per-pixel reference, and its difference from the target.
            CPixelImage best(target->width, target->height, Rgb, false);
            ScoreCandidateReference(bestGenome, *target, best);
            const Bytes bestBytes(best.pixels, best.pixels + best.PixelByteCount());
            Bytes differenceBytes(bestBytes.size());
            for (size_t i = 0; i < differenceBytes.size(); ++i)
                differenceBytes[i] = static_cast<uint8_t>(std::abs(int{bestBytes[i]} - int{target->pixels[i]}));
            EXPECT_TRUE(ScreenShows(handler, bestBytes, differenceBytes))
                << "the best and difference views do not show the best genome";
        }
    };
    CVisitingStopQuery stopQuery(kLast, visit);
    ASSERT_EQ(application.Run(stopQuery), 0);
    EXPECT_EQ(checked, static_cast<int>(std::size(checkpoints)));
}

}  // namespace
