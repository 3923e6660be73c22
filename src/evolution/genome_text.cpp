#include "evolution/genome_text.h"

#include <cmath>

namespace {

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

}  // namespace

void FormatGenomeListing(const Genome& genome, std::string& text)
{
    FormatCircleListing(genome.circles, kCircleCount, text);
}

void FormatCircleListing(const Circle* circles, size_t count, std::string& text)
{
    text.clear();
    for (size_t index = 0; index < count; ++index) {
        const Circle& circle = circles[index];
        // Numbers past 2^31 - 1 would take more than a 32-bit field; no listing comes near them.
        const int32_t number = static_cast<int32_t>(index);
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
