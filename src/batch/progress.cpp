/*
 * Turns a run's figures into text and keeps a report of them on one stream. Small helpers format
 * durations, rates, shares and the bar; the public line formatters join them, and CProgressReport
 * picks one by its mode. No clock is kept here: the caller takes the interval from Period, calls
 * Report at that pace and Finish at the end. A write error seen in Report turns the mode to Quiet
 * for good, which silences the later calls too.
 */
#include "batch/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>

#include "batch/platform.h"

namespace {

constexpr double kTerminalPeriod = 0.25;
constexpr double kLinePeriod = 5.0;
constexpr int kMostBarWidth = 30;
constexpr int kLeastBarWidth = 8;
constexpr int kAssumedColumns = 80;

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...)
{
    // Longer text is cut at 255 characters and still terminated, so this suits short numeric
    // lines, not paths.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// H:MM:SS, or M:SS under an hour.
std::string Duration(double seconds)
{
    // A negative, NaN or huge value becomes 0, because casting a double outside the range of
    // int64_t is undefined. 3725 seconds gives 1:02:05.
    const int64_t whole = seconds > 0 && seconds < 1e12 ? static_cast<int64_t>(seconds) : 0;
    const int64_t hours = whole / 3600;
    if (hours > 0)
        return Printed("%" PRId64 ":%02d:%02d", hours, static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
    return Printed("%d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
}

// "3712", "37.1k", "1.2M" iterations per second.
std::string Rate(const ProgressFigures& figures)
{
    // Before any time has passed the rate is 0 rather than a division by zero.
    const double rate = figures.seconds > 0 ? static_cast<double>(figures.iterationsThisRun) / figures.seconds : 0;
    if (rate >= 1e6)
        return Printed("%.1fM", rate / 1e6);
    // Thousands begin at 10000, so 9999 keeps all its digits and 37120 reads 37.1k.
    if (rate >= 1e4)
        return Printed("%.1fk", rate / 1e3);
    return Printed("%.0f", rate);
}

double Fraction(const ProgressFigures& figures)
{
    // Only the top is clamped: a run may overshoot its bound, and a fraction above 1 would give
    // Bar a negative count of dashes. Values below 0 pass through and mean that there is no bound.
    return std::min(figures.fraction, 1.0);
}

// The time the rest of the bound takes at the pace so far, in whole seconds rounded up, so that it says
// 0:00 only once the bound is reached; "?" before anything is known.
std::string Left(const ProgressFigures& figures)
{
    const double fraction = Fraction(figures);
    if (fraction <= 0)
        return "?";
    // The elapsed time is scaled by the rest over the share done: 10 seconds at 0.25 leaves 10 *
    // 0.75 / 0.25 = 30.
    return Duration(std::ceil(figures.seconds * (1 - fraction) / fraction));
}

std::string Bar(double fraction, int width)
{
    // Rounded down, so the bar is full only at fraction 1: 0.5 of 15 gives 7 marks and 8 dashes.
    const int filled = static_cast<int>(fraction * width);
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '-') +
           "]";
}

}  // namespace

std::string FormatErrorFigure(double error, bool brief, double worstError)
{
    // The same error reads differently by its scale: 12.34 is 1.6% of 765 but 4.8% of 255.
    // worstError must not be 0.
    const double percent = 100 * error / worstError;
    return Printed(brief ? "%.2f (%.1f%%)" : "%.2f (%.1f%% of worst)", error, percent);
}

std::string FormatTerminalLine(const ProgressFigures& figures, int columns)
{
    // An unknown width (0) counts as 80 columns, which gives a limit of 79. The floor of 2 keeps
    // the limit at 1 or more, so the subtraction can't wrap as a size_t.
    const size_t limit = static_cast<size_t>(std::max(columns > 0 ? columns : kAssumedColumns, 2) - 1);
    const bool bounded = figures.fraction >= 0;
    const std::string iteration = Printed("iteration %" PRId64, figures.iteration);
    const std::string rate = "  " + Rate(figures) + " it/s";
    const std::string elapsed = "  " + Duration(figures.seconds);
    const std::string share = bounded ? Printed("  %d%%", static_cast<int>(Fraction(figures) * 100)) : "";
    const std::string left = bounded ? "  " + Left(figures) + " left" : "";

    // From the fullest form down; the first that fits is taken.
    const std::string full =
        iteration + rate + "  error " + FormatErrorFigure(figures.error, false, figures.worstError) + elapsed;
    if (bounded) {
        const size_t rest = full.size() + share.size() + left.size();
        // Two spaces and the brackets around the bar.
        if (rest + 4 + kLeastBarWidth <= limit) {
            // The bar takes the room that is left, up to 30: with a limit of 79 and 60 characters
            // of text it gets 79 - 60 - 4 = 15.
            const int width = static_cast<int>(std::min<size_t>(kMostBarWidth, limit - rest - 4));
            return full + "  " + Bar(Fraction(figures), width) + share + left;
        }
    }
    const std::string brief =
        Printed("it %" PRId64 "  err %.1f%%", figures.iteration, 100 * figures.error / figures.worstError);
    const std::string candidates[] = {
        full + share + left,
        iteration + rate + "  error " + FormatErrorFigure(figures.error, true, figures.worstError) + elapsed + share +
            left,
        iteration + "  error " + FormatErrorFigure(figures.error, true, figures.worstError) + share + left,
        brief + share + left,
        brief + left,
        brief,
    };
    for (const std::string& candidate : candidates)
        if (candidate.size() <= limit)
            return candidate;
    // Not even the shortest form fits, so it is cut; a wrapped line could not be redrawn by a
    // carriage return.
    return brief.substr(0, limit);
}

std::string FormatPlainLine(const ProgressFigures& figures)
{
    std::string line =
        Printed("iteration %" PRId64 ", %s it/s, error %s, elapsed %s", figures.iteration, Rate(figures).c_str(),
                FormatErrorFigure(figures.error, false, figures.worstError).c_str(), Duration(figures.seconds).c_str());
    if (figures.fraction >= 0)
        line +=
            Printed(", %d%% of the bound, %s left", static_cast<int>(Fraction(figures) * 100), Left(figures).c_str());
    return line;
}

std::string FormatSummary(const ProgressFigures& figures)
{
    return Printed("iteration %" PRId64 ", error %s, %s it/s, %s", figures.iteration,
                   FormatErrorFigure(figures.error, false, figures.worstError).c_str(), Rate(figures).c_str(),
                   Duration(figures.seconds).c_str());
}

ProgressMode ProgressModeFor(FILE* stream)
{
    // On Windows IsTerminal also switches on the escape handling that the redrawn line needs; a
    // console that refuses it gets plain lines.
    return IsTerminal(stream) ? ProgressMode::Terminal : ProgressMode::Lines;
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

void CProgressReport::StopWhenUnwritable()
{
    // A closed pipe or a full disk: the run goes on without a report.
    if (std::ferror(stream))
        mode = ProgressMode::Quiet;
}

void CProgressReport::Report(const ProgressFigures& figures)
{
    if (mode == ProgressMode::Quiet)
        return;
    if (mode == ProgressMode::Lines) {
        std::fprintf(stream, "%s\n", FormatPlainLine(figures).c_str());
        std::fflush(stream);
        // Checked after the flush, since a buffered write may fail only there.
        StopWhenUnwritable();
        return;
    }
    // Carriage return, the line, and an erase to its end, so that a shorter line leaves no tail. The
    // width is asked each time, so a resized terminal gets lines of its new width.
    std::fprintf(stream, "\r%s\033[K", FormatTerminalLine(figures, TerminalColumns(stream)).c_str());
    std::fflush(stream);
    lineOpen = true;
    StopWhenUnwritable();
}

void CProgressReport::Finish(const ProgressFigures& figures, const char* how, const std::string& tail)
{
    if (mode == ProgressMode::Quiet)
        return;
    // Set only by a terminal report, so plain output gets no escape codes.
    if (lineOpen)
        std::fputs("\r\033[K", stream);
    lineOpen = false;
    std::fprintf(stream, "%s: %s%s\n", how, FormatSummary(figures).c_str(), tail.c_str());
    std::fflush(stream);
}
