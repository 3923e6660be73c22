#include "batch/progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>

namespace {

constexpr double kTerminalPeriod = 0.25;
constexpr double kLinePeriod = 5.0;
constexpr int kBarWidth = 20;

// H:MM:SS, or M:SS under an hour.
void FormatDuration(double seconds, char* text, size_t size)
{
    const int64_t whole = seconds > 0 ? static_cast<int64_t>(seconds) : 0;
    const int64_t hours = whole / 3600;
    if (hours > 0)
        std::snprintf(text, size, "%" PRId64 ":%02d:%02d", hours, static_cast<int>(whole / 60 % 60),
                      static_cast<int>(whole % 60));
    else
        std::snprintf(text, size, "%d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
}

double Rate(const ProgressFigures& figures)
{
    return figures.seconds > 0 ? static_cast<double>(figures.iterationsThisRun) / figures.seconds : 0;
}

}  // namespace

ProgressMode ProgressModeFor(FILE* stream)
{
    return isatty(fileno(stream)) ? ProgressMode::Terminal : ProgressMode::Lines;
}

CProgressReport::CProgressReport(FILE* stream, ProgressMode mode) : stream(stream), mode(mode)
{}

double CProgressReport::Period() const
{
    switch (mode) {
        case ProgressMode::Terminal:
            return kTerminalPeriod;
        case ProgressMode::Lines:
            return kLinePeriod;
        case ProgressMode::Quiet:
            break;
    }
    return 0;
}

void CProgressReport::Report(const ProgressFigures& figures)
{
    if (mode == ProgressMode::Quiet)
        return;
    char elapsed[32];
    FormatDuration(figures.seconds, elapsed, sizeof elapsed);
    if (mode == ProgressMode::Lines) {
        std::fprintf(stream, "iteration %" PRId64 ", %.0f it/s, error %.2f, best %" PRId64 ", elapsed %s\n",
                     figures.iteration, Rate(figures), figures.error, figures.bestScore, elapsed);
        std::fflush(stream);
        return;
    }
    // Carriage return, the line, and an erase to its end, so that a shorter line leaves no tail.
    std::fprintf(stream, "\riteration %" PRId64 "  %.0f it/s  error %.2f  best %" PRId64 "  %s", figures.iteration,
                 Rate(figures), figures.error, figures.bestScore, elapsed);
    if (figures.fraction >= 0) {
        const double fraction = figures.fraction > 1 ? 1 : figures.fraction;
        const int filled = static_cast<int>(fraction * kBarWidth);
        char bar[kBarWidth + 1];
        for (int i = 0; i < kBarWidth; ++i)
            bar[i] = i < filled ? '#' : '-';
        bar[kBarWidth] = '\0';
        char left[32] = "?";
        if (fraction > 0)
            FormatDuration(figures.seconds * (1 - fraction) / fraction, left, sizeof left);
        std::fprintf(stream, "  [%s] %3d%% %s left", bar, static_cast<int>(fraction * 100), left);
    }
    std::fputs("\033[K", stream);
    std::fflush(stream);
    lineOpen = true;
}

void CProgressReport::Finish(const ProgressFigures& figures, const char* how)
{
    if (mode == ProgressMode::Quiet)
        return;
    if (lineOpen)
        std::fputs("\r\033[K", stream);
    lineOpen = false;
    char elapsed[32];
    FormatDuration(figures.seconds, elapsed, sizeof elapsed);
    std::fprintf(stream, "%s: iteration %" PRId64 ", %.0f it/s, error %.2f, best %" PRId64 ", elapsed %s\n", how,
                 figures.iteration, Rate(figures), figures.error, figures.bestScore, elapsed);
    std::fflush(stream);
}
