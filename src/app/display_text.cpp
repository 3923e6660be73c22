/*
 * Builds the status text from figures the caller supplies. FormatStatus derives the average and
 * the error, then appends piece by piece to the caller's string through AppendFormatted; nothing
 * is kept here between calls.
 */
#include "app/display_text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "evolution/genome_text.h"

namespace {

// Appends printf-style output to text. Every caller's output fits in the local buffer.
[[gnu::format(printf, 2, 3)]] void AppendFormatted(std::string& text, const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole output would need, or a negative value on an error. A
    // result of 300 therefore appends the 255 characters that the buffer holds, and an error
    // appends nothing.
    if (length > 0)
        text.append(buffer,
                    static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer - 1);
}

int32_t CountColouredCircles(const Genome& genome)
{
    int32_t count = 0;
    for (const Circle& circle : genome.circles) {
        if (circle.red != 0 || circle.green != 0 || circle.blue != 0)
            ++count;
    }
    return count;
}

}  // namespace

void FormatStatus(const StatusFigures& figures, std::string& text)
{
    int64_t scoreSum = 0;
    for (int32_t slot = 0; slot < kPopulationSize; ++slot)
        scoreSum += figures.scores[slot];
    // Integer division, so the average shown drops any fraction.
    const int64_t average = scoreSum / kPopulationSize;
    const double error = StatusError(figures.bestScore, figures.pixelCount);

    text.clear();
    AppendFormatted(text, "%09d  %05d\n%" PRId64 "\n%" PRId64 " %6.1f %03d\n%" PRId64 "\n", figures.iteration, 0,
                    figures.lastStoredScore, figures.bestScore, error, CountColouredCircles(*figures.bestGenome),
                    average);
    for (int32_t slot = 0; slot < kPopulationSize; ++slot)
        AppendFormatted(text, "%03d %" PRId64 "\n", slot, figures.scores[slot]);
}
