// BMP pictures: read by the image library's reader, whose 8-bit pictures the palette then colours, and
// written as 24-bit uncompressed files.

#include "batch/picture_formats.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kHeadersSize = 54;  // with the smallest information header that has the fields below
constexpr uint32_t kLargestPalette = 256;

uint32_t Le16(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

uint32_t Le32(const uint8_t* bytes)
{
    return Le16(bytes) | (Le16(bytes + 2) << 16);
}

// The palette of an 8-bit file, as R, G, B triples: the entries its header announces (all 256 when it
// says 0) that lie between the information header and the pixel array. Empty for other depths, and when
// the file cannot be read here; the image library's reader then gives the reason.
std::vector<uint8_t> ReadPalette(const std::string& path)
{
    ImageFileFailure failure;
    FILE* file = OpenRegularFile(path.c_str(), &failure);
    if (file == nullptr)
        return {};
    uint8_t header[kHeadersSize];
    std::vector<uint8_t> palette;
    if (std::fread(header, 1, sizeof header, file) == sizeof header && Le16(header + 28) == 8) {
        const uint32_t pixelOffset = Le32(header + 10);
        const uint32_t infoSize = Le32(header + kFileHeaderSize);
        const uint64_t start = kFileHeaderSize + static_cast<uint64_t>(infoSize < 40 ? 40 : infoSize);
        uint32_t entries = Le32(header + 46);
        if (entries == 0 || entries > kLargestPalette)
            entries = kLargestPalette;
        if (pixelOffset > start && (pixelOffset - start) / 4 < entries)
            entries = static_cast<uint32_t>((pixelOffset - start) / 4);
        std::vector<uint8_t> stored(static_cast<size_t>(entries) * 4);
        if (pixelOffset >= start && std::fseek(file, static_cast<long>(start), SEEK_SET) == 0 &&
            std::fread(stored.data(), 1, stored.size(), file) == stored.size()) {
            // Stored as B, G, R and a reserved byte.
            for (uint32_t entry = 0; entry < entries; ++entry)
                palette.insert(palette.end(), {stored[entry * 4 + 2], stored[entry * 4 + 1], stored[entry * 4]});
        }
    }
    std::fclose(file);
    return palette;
}

void PutLe16(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* bytes, uint32_t value)
{
    PutLe16(bytes, value & 0xffff);
    PutLe16(bytes + 2, value >> 16);
}

}  // namespace

std::unique_ptr<CPixelImage> ReadBmpPicture(const std::string& path, int64_t maxPixels, std::string& reason)
{
    // The library's reader gives an 8-bit picture's palette indices as grey levels, which it keeps doing
    // for its own users; here each index becomes its palette colour.
    const char* notReadable = "not a readable BMP picture (uncompressed, 8, 24 or 32 bits per pixel, complete)";
    const std::vector<uint8_t> palette = ReadPalette(path);
    if (palette.empty())
        return ReadWithImageLibrary(path, &CPixelImage::LoadBmp, notReadable, maxPixels, reason);
    auto picture = std::make_unique<CPixelImage>();
    if (!picture->LoadBmp(path.c_str(), nullptr) || picture->type != Gray || picture->pixels == nullptr)
        return ReadWithImageLibrary(path, &CPixelImage::LoadBmp, notReadable, maxPixels, reason);
    reason =
        PictureSizeProblem(static_cast<uint32_t>(picture->width), static_cast<uint32_t>(picture->height), maxPixels);
    if (!reason.empty())
        return nullptr;
    const size_t entries = palette.size() / 3;
    auto colour = std::make_unique<CPixelImage>(picture->width, picture->height, Rgb, false);
    const size_t pixels = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t index = picture->pixels[i];
        if (index >= entries) {
            reason = "not a readable BMP picture: a pixel uses colour " + std::to_string(index) +
                     ", beyond its palette of " + std::to_string(entries);
            return nullptr;
        }
        std::memcpy(colour->pixels + i * 3, palette.data() + static_cast<size_t>(index) * 3, 3);
    }
    return colour;
}

// Rows bottom first, each padded to four bytes.
bool WriteBmpPicture(FILE* file, const CPixelImage& image, PngCompression, std::string& reason)
{
    const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
    const uint64_t arrayBytes = static_cast<uint64_t>(stride) * static_cast<uint32_t>(image.height);
    if (arrayBytes + 54 > UINT32_MAX) {
        reason = "too large for a BMP file";
        return false;
    }
    uint8_t header[54] = {'B', 'M'};
    PutLe32(header + 2, static_cast<uint32_t>(arrayBytes + 54));
    PutLe32(header + 10, 54);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<uint32_t>(image.width));
    PutLe32(header + 22, static_cast<uint32_t>(image.height));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);
    PutLe32(header + 34, static_cast<uint32_t>(arrayBytes));
    PutLe32(header + 38, 2835);  // 72 dots per inch
    PutLe32(header + 42, 2835);
    if (!WriteAll(file, header, sizeof header, reason))
        return false;
    std::vector<uint8_t> row(stride, 0);
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* source = image.pixels + static_cast<size_t>(y) * image.width * 3;
        for (int32_t x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = source[x * 3 + 2];
            row[x * 3 + 1] = source[x * 3 + 1];
            row[x * 3 + 2] = source[x * 3 + 0];
        }
        if (!WriteAll(file, row.data(), row.size(), reason))
            return false;
    }
    return true;
}
