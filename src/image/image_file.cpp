// Image file readers: Load, LoadBmp and LoadPnm of CPixelImage.
//
// Accepted subset:
//   BMP  "BM" files, both reserved fields 0, uncompressed (compression 0), 8, 24 or 32 bits per pixel,
//        width above 0, height of either sign (negative: rows stored top first). The first 54 bytes are
//        read as the header. 8-bit files become Gray with the raw palette index as the sample, whatever
//        the palette holds; 24- and 32-bit files become Rgb (the fourth byte of a 32-bit pixel is
//        dropped). The pixel array is read from the header's offset field, so files with a larger
//        information header or a shorter palette decode correctly. The offset must lie at or past the
//        54-byte header and, for 8 bits, past the palette the header announces: the colours-used field's
//        entries (256 when it is 0 or above 256) of 4 bytes each, counted from byte 54. A standard file
//        therefore has its array at byte 54 (24, 32 bits) or 1078 (8 bits, full palette).
//   PGM  "P5" and PPM "P6" with maximum value exactly 255. Header tokens are separated only by space,
//        line feed and carriage return (a tab is an ordinary character); a "#" where a token would start
//        skips to the end of its line, and the character after the last comment line starts the token
//        whatever it is. A token holds at most 15 characters and is converted as "%d" converts it. The
//        samples start right after the one separator that ended the maximum value.
//   Load picks the reader by the last four characters of the name: ".bmp", ".BMP", ".pgm", ".PGM",
//        ".ppm", ".PPM"; anything else (mixed case included) is not recognised.
//   Only regular files are read: the file is opened without waiting and checked on that descriptor, so a
//        FIFO, a device or a folder fails at once instead of blocking the reader.
//
// Memory: the reader holds the image it fills and, for BMP, one file row, read a row at a time. When
// either cannot be allocated the reader fails (nothing is thrown) and reports OutOfMemory with the size.
//
// Limits, all checked before anything is allocated:
//   - width × height × bytesPerPixel must fit a 32-bit signed int (at most 2,147,483,647 pixel bytes).
//   - The file must hold the whole pixel array its header announces: for BMP, stride × height bytes
//     from the offset on; for PGM/PPM, width × height × bytesPerPixel bytes after the header. A file that
//     announces more than it holds fails at once, whatever its claimed size.
//   - A zero width or height is a pixel array of zero bytes and counts as too short.
//   - BMP: a negative width and the height -2,147,483,648 (no magnitude) are rejected with the header.
//   - PGM/PPM: the end of the file inside the header, a token longer than 15 characters, a maximum value
//     token without a number, a header number outside the 32-bit range and a negative width or height
//     all fail. A width or height token without a number leaves that field as it was.
//
// Failure contract: every failure returns false and prints nothing; the file is always closed. A caller
// that passes an ImageFileFailure learns the reason: NameNotRecognised, CannotOpen (with the system's
// error number), NotRegularFile, OutOfMemory, or NotAPicture for every other failure.
//   name not recognised (Load)           image untouched, old pixels included
//   file cannot be opened or not regular pixels released, header fields unchanged
//   no memory for the pixels             no pixels; width, height, type, bytesPerPixel from the header
//   BMP header rejected                  pixels released, header fields unchanged
//   BMP pixel array too short            no pixels; width, height, type, bytesPerPixel from the new header
//   PGM/PPM magic rejected               pixels released, header fields unchanged
//   any later PGM/PPM failure            no pixels; new type and bytesPerPixel, width and height as far as
//                                        the header was read (all four new once the maximum value is 255)
// For BMP the offset checks and the 32-bit size limit belong to the header checks; a file that holds
// less than the pixel array its header announces is "too short", like a failed read.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "image/pixel_image.h"
#include "image/regular_file.h"

namespace {

constexpr size_t kBmpHeaderSize = 54;
constexpr uint32_t kBmpPaletteEntrySize = 4;
constexpr uint32_t kBmpFullPaletteEntries = 256;

// Closes the file on every return path.
class FileCloser {
public:
    explicit FileCloser(FILE* file) : file(file) {}
    ~FileCloser()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    FILE* file;
};

uint16_t ReadLe16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t ReadLe32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

int32_t ReadLe32Signed(const uint8_t* bytes)
{
    return static_cast<int32_t>(ReadLe32(bytes));
}

// Size of the whole file, or -1 when it cannot be told. Leaves the position where it was.
long long FileSize(FILE* file)
{
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    if (std::fseek(file, position, SEEK_SET) != 0)
        return -1;
    return size;
}

// True when width × height × bytesPerPixel, all non-negative, fits a 32-bit signed int.
bool PixelBytesFitInt32(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (width < 0 || height < 0 || bytesPerPixel < 0)
        return false;
    if (width == 0 || height == 0 || bytesPerPixel == 0)
        return true;
    return width <= INT32_MAX / height && width * height <= INT32_MAX / bytesPerPixel;
}

// True when count rows of rowBytes each fit in the available bytes; never multiplies out.
bool RowsFit(uint64_t rowBytes, uint64_t count, uint64_t available)
{
    return count == 0 || rowBytes <= available / count;
}

struct BmpHeader {
    uint16_t signature;
    uint16_t reserved1;
    uint16_t reserved2;
    uint32_t pixelOffset;
    int32_t width;
    int32_t height;
    uint16_t bitsPerPixel;
    uint32_t compression;
    uint32_t coloursUsed;
};

BmpHeader DecodeBmpHeader(const uint8_t* bytes)
{
    BmpHeader header;
    header.signature = ReadLe16(bytes + 0);
    header.reserved1 = ReadLe16(bytes + 6);
    header.reserved2 = ReadLe16(bytes + 8);
    header.pixelOffset = ReadLe32(bytes + 10);
    header.width = ReadLe32Signed(bytes + 18);
    header.height = ReadLe32Signed(bytes + 22);
    header.bitsPerPixel = ReadLe16(bytes + 28);
    header.compression = ReadLe32(bytes + 30);
    header.coloursUsed = ReadLe32(bytes + 46);
    return header;
}

// First byte where an 8-bit file's pixel array may start: after the palette the header announces.
uint64_t EndOfAnnouncedPalette(const BmpHeader& header)
{
    uint32_t entries = header.coloursUsed;
    if (entries == 0 || entries > kBmpFullPaletteEntries)
        entries = kBmpFullPaletteEntries;
    return kBmpHeaderSize + static_cast<uint64_t>(entries) * kBmpPaletteEntrySize;
}

// The checks on the header alone, in the order of the format rules, then the offset and size guards.
bool BmpHeaderAccepted(const BmpHeader& header, long long fileSize)
{
    if (header.signature != 0x4D42)
        return false;
    if (header.reserved1 != 0 || header.reserved2 != 0)
        return false;
    if (header.bitsPerPixel != 8 && header.bitsPerPixel != 24 && header.bitsPerPixel != 32)
        return false;
    if (header.width <= 0)
        return false;
    if (header.compression != 0)
        return false;
    if (header.height == INT32_MIN)
        return false;
    const uint64_t firstPixelByte = header.bitsPerPixel == 8 ? EndOfAnnouncedPalette(header) : kBmpHeaderSize;
    if (header.pixelOffset < firstPixelByte)
        return false;
    if (fileSize < 0 || header.pixelOffset > static_cast<uint64_t>(fileSize))
        return false;
    const int64_t height = header.height < 0 ? -static_cast<int64_t>(header.height) : header.height;
    const int64_t bytesPerPixel = header.bitsPerPixel == 8 ? 1 : 3;
    return PixelBytesFitInt32(header.width, height, bytesPerPixel);
}

// Reading a PGM/PPM header token character by character.
constexpr size_t kTokenCapacity = 16;  // holds at most 15 characters and the terminator

bool IsPnmSeparator(int c)
{
    return c == ' ' || c == '\n' || c == '\r';
}

// Reads one token into buffer. False at the end of the file inside the header and for a token longer
// than 15 characters; an empty token (a separator right after a comment line) is a success.
bool ReadPnmToken(FILE* file, char (&buffer)[kTokenCapacity])
{
    int c = std::fgetc(file);
    while (IsPnmSeparator(c))
        c = std::fgetc(file);
    while (c == '#') {
        do
            c = std::fgetc(file);
        while (c != '\n' && c != EOF);
        if (c == EOF)
            return false;
        c = std::fgetc(file);
    }
    size_t length = 0;
    while (!IsPnmSeparator(c)) {
        if (c == EOF || length == kTokenCapacity - 1)
            return false;
        buffer[length++] = static_cast<char>(c);
        c = std::fgetc(file);
    }
    buffer[length] = '\0';
    return true;
}

enum class NumberResult { Converted, NoNumber, OutOfRange };

// Converts a token the way "%d" does: leading white space, an optional sign, then digits up to the
// first character that cannot continue the number. A value outside the 32-bit range is reported as such
// instead of being left to the C library's undefined behaviour.
NumberResult ConvertPnmNumber(const char* token, int32_t& value)
{
    const char* c = token;
    while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\v' || *c == '\f' || *c == '\r')
        ++c;
    bool negative = false;
    if (*c == '+' || *c == '-')
        negative = *c++ == '-';
    if (*c < '0' || *c > '9')
        return NumberResult::NoNumber;
    int64_t magnitude = 0;  // a token has at most 15 characters, so this cannot overflow
    for (; *c >= '0' && *c <= '9'; ++c)
        magnitude = magnitude * 10 + (*c - '0');
    const int64_t result = negative ? -magnitude : magnitude;
    if (result < INT32_MIN || result > INT32_MAX)
        return NumberResult::OutOfRange;
    value = static_cast<int32_t>(result);
    return NumberResult::Converted;
}

// Reads a token into field; a token without a number leaves field unchanged.
bool ReadPnmNumber(FILE* file, int32_t& field, bool numberRequired)
{
    char token[kTokenCapacity];
    if (!ReadPnmToken(file, token))
        return false;
    switch (ConvertPnmNumber(token, field)) {
        case NumberResult::Converted:
            return true;
        case NumberResult::NoNumber:
            return !numberRequired;
        case NumberResult::OutOfRange:
            return false;
    }
    return false;
}

// Records why a reader failed, when the caller asked, and returns false.
bool Fail(ImageFileFailure* failure, ImageFileProblem problem)
{
    if (failure != nullptr)
        *failure = ImageFileFailure{problem, 0, 0, 0};
    return false;
}

bool FailForMemory(ImageFileFailure* failure, int32_t width, int32_t height)
{
    if (failure != nullptr)
        *failure = ImageFileFailure{ImageFileProblem::OutOfMemory, 0, width, height};
    return false;
}

bool EndsWith(const char* path, size_t length, const char* ending)
{
    return std::strcmp(path + length - 4, ending) == 0;
}

}  // namespace

bool CPixelImage::Load(const char* path, ImageFileFailure* failure)
{
    if (failure != nullptr)
        *failure = ImageFileFailure{};
    const size_t length = std::strlen(path);
    if (length >= 4) {
        if (EndsWith(path, length, ".bmp") || EndsWith(path, length, ".BMP"))
            return LoadBmp(path, failure);
        if (EndsWith(path, length, ".pgm") || EndsWith(path, length, ".PGM") || EndsWith(path, length, ".ppm") ||
            EndsWith(path, length, ".PPM"))
            return LoadPnm(path, failure);
    }
    return Fail(failure, ImageFileProblem::NameNotRecognised);
}

bool CPixelImage::LoadBmp(const char* path, ImageFileFailure* failure)
{
    if (failure != nullptr)
        *failure = ImageFileFailure{};
    ReleasePixels();
    FILE* file = OpenRegularFile(path, failure);
    if (file == nullptr)
        return false;
    FileCloser closer(file);

    uint8_t headerBytes[kBmpHeaderSize];
    if (std::fread(headerBytes, 1, kBmpHeaderSize, file) != kBmpHeaderSize)
        return Fail(failure, ImageFileProblem::NotAPicture);
    const BmpHeader header = DecodeBmpHeader(headerBytes);
    const long long fileSize = FileSize(file);
    if (!BmpHeaderAccepted(header, fileSize))
        return Fail(failure, ImageFileProblem::NotAPicture);

    const bool topDown = header.height < 0;
    width = header.width;
    height = topDown ? -header.height : header.height;
    const uint32_t fileBytesPerPixel = header.bitsPerPixel / 8;
    type = header.bitsPerPixel == 8 ? Gray : Rgb;
    bytesPerPixel = header.bitsPerPixel == 8 ? 1 : 3;

    const uint64_t rowBytes = static_cast<uint64_t>(width) * fileBytesPerPixel;
    const uint64_t stride = rowBytes + (4 - rowBytes % 4) % 4;
    const uint64_t available = static_cast<uint64_t>(fileSize) - header.pixelOffset;
    // A zero-byte pixel array is too short, as is one the file does not hold.
    if (height == 0 || !RowsFit(stride, static_cast<uint64_t>(height), available))
        return Fail(failure, ImageFileProblem::NotAPicture);
    if (std::fseek(file, static_cast<long>(header.pixelOffset), SEEK_SET) != 0)
        return Fail(failure, ImageFileProblem::NotAPicture);

    // The array is read a row at a time into one row buffer, so the reader holds no more than the image
    // and one file row.
    if (!AllocatePixels())
        return FailForMemory(failure, width, height);
    std::unique_ptr<uint8_t[]> fileRow(new (std::nothrow) uint8_t[stride]);
    if (fileRow == nullptr) {
        ReleasePixels();
        return FailForMemory(failure, width, height);
    }
    const size_t imageRowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    for (int32_t fileRowIndex = 0; fileRowIndex < height; ++fileRowIndex) {
        // The file can still shrink after its size was taken.
        if (std::fread(fileRow.get(), 1, stride, file) != stride) {
            ReleasePixels();
            return Fail(failure, ImageFileProblem::NotAPicture);
        }
        const int32_t row = topDown ? fileRowIndex : height - 1 - fileRowIndex;
        const uint8_t* source = fileRow.get();
        uint8_t* destination = pixels + static_cast<size_t>(row) * imageRowBytes;
        if (type == Gray) {
            std::memcpy(destination, source, imageRowBytes);
            continue;
        }
        for (int32_t x = 0; x < width; ++x, source += fileBytesPerPixel, destination += 3) {
            destination[0] = source[2];
            destination[1] = source[1];
            destination[2] = source[0];
        }
    }
    return true;
}

bool CPixelImage::LoadPnm(const char* path, ImageFileFailure* failure)
{
    if (failure != nullptr)
        *failure = ImageFileFailure{};
    ReleasePixels();
    FILE* file = OpenRegularFile(path, failure);
    if (file == nullptr)
        return false;
    FileCloser closer(file);

    if (std::fgetc(file) != 'P')
        return Fail(failure, ImageFileProblem::NotAPicture);
    switch (std::fgetc(file)) {
        case '5':
            type = Gray;
            bytesPerPixel = 1;
            break;
        case '6':
            type = Rgb;
            bytesPerPixel = 3;
            break;
        default:
            return Fail(failure, ImageFileProblem::NotAPicture);
    }

    int32_t maximumValue = 0;
    if (!ReadPnmNumber(file, width, false) || !ReadPnmNumber(file, height, false) ||
        !ReadPnmNumber(file, maximumValue, true))
        return Fail(failure, ImageFileProblem::NotAPicture);
    if (maximumValue != 255)
        return Fail(failure, ImageFileProblem::NotAPicture);
    // Zero-byte sample data counts as too short.
    if (width <= 0 || height <= 0 || !PixelBytesFitInt32(width, height, bytesPerPixel))
        return Fail(failure, ImageFileProblem::NotAPicture);

    const long headerEnd = std::ftell(file);
    const long long fileSize = FileSize(file);
    const uint64_t sampleBytes = PixelByteCount();
    if (headerEnd < 0 || fileSize < headerEnd || sampleBytes > static_cast<uint64_t>(fileSize - headerEnd))
        return Fail(failure, ImageFileProblem::NotAPicture);

    if (!AllocatePixels())
        return FailForMemory(failure, width, height);
    if (std::fread(pixels, 1, sampleBytes, file) != sampleBytes) {
        ReleasePixels();
        return Fail(failure, ImageFileProblem::NotAPicture);
    }
    return true;
}
