#include "app/display_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// Appends printf-style output to text. Every caller's output fits in the local buffer.
[[gnu::format(printf, 2, 3)]] void AppendFormatted(std::string& text, const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length > 0)
        text.append(buffer,
                    static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer - 1);
}

// Writes value as "%03d" does, a signed decimal padded with zeros to at least three characters sign
// included, and returns the end. printf takes about 80 ns a field, which the 1,050 fields of a listing
// turn into most of the cost of showing a new best genome.
char* FormatPaddedDecimal(int32_t value, char* out)
{
    // The magnitude as unsigned, so that the most negative value needs no special case.
    uint32_t magnitude = static_cast<uint32_t>(value);
    int minimumDigits = 3;
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
        minimumDigits = 2;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int pad = count; pad < minimumDigits; ++pad)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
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

void FormatGenomeListing(const Genome& genome, std::string& text)
{
    text.clear();
    for (int32_t number = 0; number < kCircleCount; ++number) {
        const Circle& circle = genome.circles[number];
        const int32_t fields[] = {number, circle.x, circle.y, circle.radius, circle.red, circle.green, circle.blue};
        // Seven fields of at most eleven characters, each followed by a blank or the line feed.
        char line[7 * 12];
        char* end = line;
        for (const int32_t field : fields) {
            end = FormatPaddedDecimal(field, end);
            *end++ = ' ';
        }
        end[-1] = '\n';
        text.append(line, static_cast<size_t>(end - line));
    }
}

double StatusError(int64_t bestScore, int64_t pixelCount)
{
    return std::sqrt(static_cast<double>(bestScore / pixelCount));
}

void FormatStatus(const StatusFigures& figures, std::string& text)
{
    int64_t scoreSum = 0;
    for (int32_t slot = 0; slot < kPopulationSize; ++slot)
        scoreSum += figures.scores[slot];
    const int64_t average = scoreSum / kPopulationSize;
    const double error = StatusError(figures.bestScore, figures.pixelCount);

    text.clear();
    AppendFormatted(text, "%09d  %05d\n%" PRId64 "\n%" PRId64 " %6.1f %03d\n%" PRId64 "\n", figures.iteration, 0,
                    figures.lastStoredScore, figures.bestScore, error, CountColouredCircles(*figures.bestGenome),
                    average);
    for (int32_t slot = 0; slot < kPopulationSize; ++slot)
        AppendFormatted(text, "%03d %" PRId64 "\n", slot, figures.scores[slot]);
}
