/*
 * Builds BMP, PGM and PPM files in a scratch directory, valid ones and ones damaged in a single
 * respect, loads them through CPixelImage and compares the header, the pixels and their ownership
 * with what each table row expects. Loads in the tables start from an image that already has a
 * header and pixels, which shows whether a failure came before or after the new header was stored.
 * The BMP and PNM readers are tested directly first. The last tests go through Load, which picks a
 * reader by the file's name and can report the reason for a failure.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/pixel_image.h"
#include "support/picture_files.h"
#include "support/scratch_directory.h"

namespace {

using test_support::BmpFile;
using test_support::Bytes;
using test_support::Encode;
using test_support::PatternBmp;
using test_support::PatternPnm;
using test_support::PatternSamples;
using test_support::PixelsOf;
using test_support::ScratchDirectory;

// Header fields an image is expected to hold after a load.
struct Header {
    int32_t width;
    int32_t height;
    ImageType type;
    int32_t bytesPerPixel;
};

// The checks are EXPECTs, so one call reports each field that differs, and the caller's
// SCOPED_TRACE names the table row.
void ExpectHeader(const CPixelImage& image, const Header& expected)
{
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    EXPECT_EQ(image.type, expected.type);
    EXPECT_EQ(image.bytesPerPixel, expected.bytesPerPixel);
}

// A failed read must clear both: a flag left set would claim ownership of a buffer that is gone.
void ExpectNoPixels(const CPixelImage& image)
{
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_FALSE(image.ownsPixels);
}

// Every failing load starts from this image, so a table row can tell "unchanged" from "new header".
constexpr Header kPrevious{9, 7, RgbPlanar, 3};

// ---------------------------------------------------------------------------------------------------------
// BMP

TEST(LoadBmp, DecodesEveryAcceptedLayout)
{
    struct Row {
        const char* name;
        int32_t width;
        int32_t height;
        uint16_t bitsPerPixel;
        bool topDown;
        // Runs on the finished pattern just before it is encoded, so a row can alter one field and
        // leave the rest valid.
        std::function<void(BmpFile&)> adjust;
    };
    const auto none = [](BmpFile&) {};
    const std::vector<Row> rows = {
        {"24-bit width 1: 3 pixel bytes and 1 padding byte per row", 1, 3, 24, false, none},
        {"24-bit width 2: 2 padding bytes", 2, 2, 24, false, none},
        {"24-bit width 3: 3 padding bytes", 3, 2, 24, false, none},
        {"24-bit width 4: no padding", 4, 2, 24, false, none},
        {"24-bit top-down", 5, 3, 24, true, none},
        {"32-bit loses its fourth bytes", 3, 2, 32, false, none},
        {"32-bit top-down", 2, 3, 32, true, none},
        {"8-bit gives raw palette indices", 5, 3, 8, false, none},
        {"8-bit top-down, width 1", 1, 4, 8, true, none},
        {"bytes after the pixel array are ignored", 3, 2, 24, false,
         [](BmpFile& f) { f.array.insert(f.array.end(), 7, 0x55); }},
        {"24-bit with a 124-byte information header", 3, 2, 24, false,
         [](BmpFile& f) {
             f.infoSize = 124;
             // The first 40 bytes of the information header are written from the fields, so the
             // gap supplies the other 84 and the pixel array starts behind the longer header.
             f.gap.assign(124 - 40, 0x66);
         }},
        {"8-bit with a 2-entry palette", 3, 2, 8, false,
         [](BmpFile& f) {
             f.coloursUsed = 2;
             // A palette entry takes 4 bytes, so two entries fill 8. A reader that assumed 256
             // entries would look for the pixels too late or refuse the file.
             f.gap.resize(8);
         }},
        {"8-bit with a 108-byte information header and 16 colours", 2, 2, 8, false,
         [](BmpFile& f) {
             f.infoSize = 108;
             f.coloursUsed = 16;
             // The gap holds the 68 remaining header bytes and 16 palette entries of 4 bytes, 132
             // bytes in all. The palette is thus expected behind the longer header, not at a fixed
             // place.
             f.gap.assign(108 - 40 + 16 * 4, 0x44);
         }},
        {"8-bit with colours used 0 and a full palette", 2, 1, 8, false, [](BmpFile& f) { f.coloursUsed = 0; }},
        {"8-bit whose colours used is above 256 keeps the full palette", 2, 1, 8, false,
         [](BmpFile& f) { f.coloursUsed = 4000; }},
        {"pixel array after unrelated bytes", 2, 2, 24, false, [](BmpFile& f) { f.gap.assign(6, 0x99); }},
    };
    ScratchDirectory directory;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BmpFile file = PatternBmp(row.width, row.height, row.bitsPerPixel, row.topDown);
        row.adjust(file);
        const std::string path = directory.Write("picture.bmp", Encode(file));

        // The old size, type and pixels differ from each row's result, so a field the reader
        // forgot to set would show up.
        CPixelImage image(kPrevious.width, kPrevious.height, kPrevious.type, false);
        ASSERT_TRUE(image.LoadBmp(path.c_str()));
        // Only 8-bit files stay at one byte per pixel; 24-bit and 32-bit files both become
        // three-byte RGB.
        const bool gray = row.bitsPerPixel == 8;
        ExpectHeader(image, {row.width, row.height, gray ? Gray : Rgb, gray ? 1 : 3});
        EXPECT_TRUE(image.ownsPixels);
        // The expected samples depend only on width, height and channel count. Padding, row order
        // and the fourth byte of 32-bit pixels must therefore leave no trace in the image.
        EXPECT_EQ(PixelsOf(image), PatternSamples(row.width, row.height, gray ? 1 : 3));
    }
}

TEST(LoadBmp, BottomUpAndTopDownFilesGiveTheSameImage)
{
    ScratchDirectory directory;
    const std::string bottomUp = directory.Write("up.bmp", Encode(PatternBmp(3, 4, 24, false)));
    const std::string topDown = directory.Write("down.bmp", Encode(PatternBmp(3, 4, 24, true)));
    CPixelImage first;
    CPixelImage second;
    ASSERT_TRUE(first.LoadBmp(bottomUp.c_str()));
    ASSERT_TRUE(second.LoadBmp(topDown.c_str()));
    // Compares the two loads with each other only; that the samples themselves are right is
    // checked by the table test.
    EXPECT_EQ(PixelsOf(first), PixelsOf(second));
}

TEST(LoadBmp, RejectsFilesOutsideTheSubset)
{
    // Tells at which stage a load fails. HeaderUnchanged means the file was refused before the
    // image took over any field; NewHeaderNoPixels means the header was accepted and the pixel
    // array then failed. The pixels are gone in both cases.
    enum Outcome { HeaderUnchanged, NewHeaderNoPixels };
    struct Row {
        const char* reason;
        std::function<Bytes()> make;
        Outcome outcome;
        Header newHeader;  // for NewHeaderNoPixels
    };
    const auto withBmp = [](int32_t w, int32_t h, uint16_t bpp, std::function<void(BmpFile&)> adjust) {
        // Captures by copy, because the row calls the inner lambda long after withBmp's arguments
        // have gone out of scope.
        return [=] {
            BmpFile file = PatternBmp(w, h, bpp, false);
            adjust(file);
            return Encode(file);
        };
    };
    // The rows that expect a new header fail on the length of the pixel array. A 1 x 2 file at 24
    // bits needs two rows of 4 bytes, so 7 bytes are refused although only padding is missing. A 2
    // x 2 file at 8 bits holds two rows of 4 bytes; with height -3 it needs 12, and the header
    // keeps the magnitude 3.
    const std::vector<Row> rows = {
        {"empty file", [] { return Bytes{}; }, HeaderUnchanged, {}},
        {"shorter than the 54-byte header",
         [] {
             Bytes b = Encode(PatternBmp(2, 2, 24, false));
             // The file header takes 14 bytes and the shortest accepted information header 40, so
             // 53 is one byte short of both together.
             b.resize(53);
             return b;
         },
         HeaderUnchanged,
         {}},
        {"signature not BM", withBmp(2, 2, 24, [](BmpFile& f) { f.signature = 0x4D41; }), HeaderUnchanged, {}},
        {"first reserved field set", withBmp(2, 2, 24, [](BmpFile& f) { f.reserved1 = 1; }), HeaderUnchanged, {}},
        {"second reserved field set", withBmp(2, 2, 24, [](BmpFile& f) { f.reserved2 = 0x100; }), HeaderUnchanged, {}},
        {"1 bit per pixel", withBmp(2, 2, 24, [](BmpFile& f) { f.bitsPerPixel = 1; }), HeaderUnchanged, {}},
        {"4 bits per pixel", withBmp(2, 2, 24, [](BmpFile& f) { f.bitsPerPixel = 4; }), HeaderUnchanged, {}},
        {"16 bits per pixel", withBmp(2, 2, 24, [](BmpFile& f) { f.bitsPerPixel = 16; }), HeaderUnchanged, {}},
        {"width 0", withBmp(2, 2, 24, [](BmpFile& f) { f.width = 0; }), HeaderUnchanged, {}},
        {"negative width", withBmp(2, 2, 24, [](BmpFile& f) { f.width = -2; }), HeaderUnchanged, {}},
        {"run-length compression", withBmp(2, 2, 8, [](BmpFile& f) { f.compression = 1; }), HeaderUnchanged, {}},
        {"bit-field compression", withBmp(2, 2, 32, [](BmpFile& f) { f.compression = 3; }), HeaderUnchanged, {}},
        {"height without a magnitude",
         withBmp(2, 2, 24, [](BmpFile& f) { f.height = INT32_MIN; }),
         HeaderUnchanged,
         {}},
        {"offset inside the 54-byte header", withBmp(2, 2, 24, [](BmpFile& f) { f.offset = 53; }), HeaderUnchanged, {}},
        {"offset 0", withBmp(2, 2, 24, [](BmpFile& f) { f.offset = 0; }), HeaderUnchanged, {}},
        {"8-bit offset inside the full palette",
         withBmp(2, 2, 8, [](BmpFile& f) { f.offset = 1077; }),
         HeaderUnchanged,
         {}},
        {"8-bit offset inside a 2-entry palette",
         withBmp(2, 2, 8,
                 [](BmpFile& f) {
                     // Two entries of 4 bytes end at 54 + 8 = 62, so offset 61 points at the
                     // palette's last byte. The row before does the same with 256 entries, which
                     // end at 54 + 1024 = 1078.
                     f.coloursUsed = 2;
                     f.gap.resize(8);
                     f.offset = 61;
                 }),
         HeaderUnchanged,
         {}},
        {"offset past the end of the file",
         withBmp(2, 2, 24, [](BmpFile& f) { f.offset = 54 + 16 + 1; }),
         HeaderUnchanged,
         {}},
        {"100-byte file claiming 60000 x 60000 (pixel bytes beyond 32 bits)",
         withBmp(2, 2, 24,
                 [](BmpFile& f) {
                     // A row takes 180000 bytes and the whole array 10.8 billion, more than 32
                     // bits can count. Such a size is refused before the header is stored, unlike
                     // the 20000 x 20000 case further down.
                     f.width = 60000;
                     f.height = 60000;
                     f.array.resize(100 - 54);
                 }),
         HeaderUnchanged,
         {}},
        {"widest row times height overflows",
         withBmp(2, 2, 32,
                 [](BmpFile& f) {
                     // Four bytes per pixel times both extremes comes just below 2^64, which a
                     // signed 64-bit product cannot hold. The height is -INT32_MAX because
                     // INT32_MIN has no positive counterpart and is refused for that reason in its
                     // own row.
                     f.width = INT32_MAX;
                     f.height = -INT32_MAX;
                 }),
         HeaderUnchanged,
         {}},
        {"small file claiming 20000 x 20000 gray",
         withBmp(2, 2, 8,
                 [](BmpFile& f) {
                     // At one byte per pixel this claims 400 million bytes, which fits in 32 bits.
                     // The header is therefore accepted, and the load fails only because the file
                     // does not hold that much.
                     f.width = 20000;
                     f.height = 20000;
                 }),
         NewHeaderNoPixels,
         {20000, 20000, Gray, 1}},
        {"pixel array one byte short",
         withBmp(3, 2, 24, [](BmpFile& f) { f.array.pop_back(); }),
         NewHeaderNoPixels,
         {3, 2, Rgb, 3}},
        {"last row without its padding",
         withBmp(1, 2, 24, [](BmpFile& f) { f.array.pop_back(); }),
         NewHeaderNoPixels,
         {1, 2, Rgb, 3}},
        {"pixel array shortened by a late offset",
         withBmp(2, 2, 24, [](BmpFile& f) { f.offset = 55; }),
         NewHeaderNoPixels,
         {2, 2, Rgb, 3}},
        {"height 0 is a zero-byte pixel array",
         withBmp(2, 2, 32, [](BmpFile& f) { f.height = 0; }),
         NewHeaderNoPixels,
         {2, 0, Rgb, 3}},
        {"top-down file one row short",
         withBmp(2, 2, 8, [](BmpFile& f) { f.height = -3; }),
         NewHeaderNoPixels,
         {2, 3, Gray, 1}},
    };
    ScratchDirectory directory;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const std::string path = directory.Write("bad.bmp", row.make());
        // Starts with pixels present, so that the null pointer checked after the failure proves
        // their release.
        CPixelImage image(kPrevious.width, kPrevious.height, kPrevious.type, false);
        EXPECT_FALSE(image.LoadBmp(path.c_str()));
        ExpectNoPixels(image);
        ExpectHeader(image, row.outcome == HeaderUnchanged ? kPrevious : row.newHeader);
    }
}

TEST(LoadBmp, MissingFileReleasesPixelsAndKeepsTheHeader)
{
    ScratchDirectory directory;
    CPixelImage image(kPrevious.width, kPrevious.height, kPrevious.type, false);
    // Nothing was written to the new directory, so the open itself fails. Even then the old pixels
    // are given up, while the header fields stay.
    EXPECT_FALSE(image.LoadBmp((directory.Path() + "/absent.bmp").c_str()));
    ExpectNoPixels(image);
    ExpectHeader(image, kPrevious);
}

// ---------------------------------------------------------------------------------------------------------
// PGM and PPM

std::string Samples(size_t count)
{
    // A single row of one-channel pixels gives exactly count bytes, whatever shape the picture
    // has; as a string they can be appended to a text header.
    const Bytes samples = PatternSamples(static_cast<int32_t>(count), 1, 1);
    return std::string(samples.begin(), samples.end());
}

TEST(LoadPnm, ReadsHeadersByTheTokenRules)
{
    struct Row {
        const char* name;
        std::string header;
        Header expected;
    };
    // Space, carriage return and line feed end a token, a tab does not. A hash starts a comment
    // only where a token would begin, so "2#3" is one token whose conversion stops after the 2. A
    // token may have up to 15 characters; the failing table holds the case with 16.
    const std::vector<Row> rows = {
        {"comment line between magic and sizes", "P5\n# made by hand\n6 4\n255\n", {6, 4, Gray, 1}},
        {"PPM header on one line", "P6 2 1 255 ", {2, 1, Rgb, 3}},
        {"carriage returns as the only separators", "P5\r3\r2\r255\r", {3, 2, Gray, 1}},
        {"consecutive comment lines", "P6\n#a\n#b\n#\n1 2 255\n", {1, 2, Rgb, 3}},
        {"comment after a token on the same line", "P5 2 # width above\n3 255\n", {2, 3, Gray, 1}},
        {"a tab does not separate: 4<tab>2 converts to 4", "P5\n4\t2 3\n255\n", {4, 3, Gray, 1}},
        {"conversion stops at the first non-digit", "P5 3px 2rows 255\n", {3, 2, Gray, 1}},
        {"leading sign and zeros", "P5 +3 002 0255\n", {3, 2, Gray, 1}},
        {"a token of 15 characters", "P5 000000000000003 1 255 ", {3, 1, Gray, 1}},
        {"a hash inside a token is ordinary", "P5 2#3 1 255 ", {2, 1, Gray, 1}},
    };
    ScratchDirectory directory;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t count = static_cast<size_t>(row.expected.width) * row.expected.height * row.expected.bytesPerPixel;
        // Each header ends with exactly one separator, so the samples follow directly. The text
        // behind them must be ignored, as the reader takes only the bytes that the sizes call for.
        const std::string path = directory.Write("picture.pnm", row.header + Samples(count) + "trailing");
        CPixelImage image(kPrevious.width, kPrevious.height, kPrevious.type, false);
        ASSERT_TRUE(image.LoadPnm(path.c_str()));
        ExpectHeader(image, row.expected);
        EXPECT_TRUE(image.ownsPixels);
        const std::string samples = Samples(count);
        EXPECT_EQ(PixelsOf(image), Bytes(samples.begin(), samples.end()));
    }
}

TEST(LoadPnm, SamplesStartAfterTheOneSeparatorThatEndsTheMaximum)
{
    ScratchDirectory directory;
    // The carriage return ends the 255, which makes the line feed the first of the two samples.
    // Skipping the pair as one line end would leave only X and one sample too few.
    const std::string path = directory.Write("crlf.pgm", std::string("P5 2 1 255\r\nX"));
    CPixelImage image;
    ASSERT_TRUE(image.LoadPnm(path.c_str()));
    EXPECT_EQ(PixelsOf(image), (Bytes{'\n', 'X'}));
}

TEST(LoadPnm, SeparatorAfterACommentGivesAnEmptyTokenThatKeepsTheField)
{
    // The line after the comment starts with a space, so the width token is empty and width stays 3.
    ScratchDirectory directory;
    // With the width token empty, 2 becomes the height and 255 the maximum, which calls for 3 x 2
    // = 6 samples.
    const std::string path = directory.Write("empty.pgm", "P5\n#c\n 2 255 " + Samples(6));
    // Width 3 is the value that must survive, while height 9 must be replaced by the 2 from the
    // file.
    CPixelImage image(3, 9, Gray, false);
    ASSERT_TRUE(image.LoadPnm(path.c_str()));
    ExpectHeader(image, {3, 2, Gray, 1});
}

TEST(LoadPnm, RejectsBadFiles)
{
    // Only a wrong magic leaves the header unchanged. After P5 or P6 the type is set and each
    // number is stored once it has been read, so a later failure leaves a mix of new and old
    // fields: "P6 2" followed by an open comment gives width 2 and the previous height 7.
    enum Outcome { HeaderUnchanged, NewHeaderNoPixels };
    struct Row {
        const char* reason;
        std::string bytes;
        Outcome outcome;
        Header newHeader;
    };
    // Several rows carry enough samples for a wrong reading to succeed. 4294967298 is 2^32 + 2, so
    // cut to 32 bits it would be width 2, which the two sample bytes would satisfy; the
    // 16-character token also spells 2 and has two samples. The headers with the huge sizes are 19
    // characters long, so 81 more bytes make 100. Unlike the BMP reader, this one keeps the 60000
    // x 60000 header.
    const std::vector<Row> rows = {
        {"empty file", "", HeaderUnchanged, {}},
        {"first byte not P", "Q5 1 1 255 x", HeaderUnchanged, {}},
        {"plain-text magic P2", "P2 1 1 255 7", HeaderUnchanged, {}},
        {"bitmap magic P4", "P4 1 1 255 x", HeaderUnchanged, {}},
        {"only P", "P", HeaderUnchanged, {}},
        {"maximum value 65535", "P5 1 1 65535 xx", NewHeaderNoPixels, {1, 1, Gray, 1}},
        {"maximum value 254", "P6 1 1 254 xxx", NewHeaderNoPixels, {1, 1, Rgb, 3}},
        {"maximum value without a number", "P5 1 1 max x", NewHeaderNoPixels, {1, 1, Gray, 1}},
        {"maximum value of only a sign", "P5 1 1 - x", NewHeaderNoPixels, {1, 1, Gray, 1}},
        {"file ends after the magic", "P5", NewHeaderNoPixels, {kPrevious.width, kPrevious.height, Gray, 1}},
        {"file ends inside a comment", "P6 2 # no line end", NewHeaderNoPixels, {2, kPrevious.height, Rgb, 3}},
        {"file ends inside a token", "P5 2 2 25", NewHeaderNoPixels, {2, 2, Gray, 1}},
        {"file ends with the maximum value", "P5 1 1 255", NewHeaderNoPixels, {1, 1, Gray, 1}},
        {"token of 16 characters",
         "P5 0000000000000002 1 255 xx",
         NewHeaderNoPixels,
         {kPrevious.width, kPrevious.height, Gray, 1}},
        {"width beyond 32 bits",
         "P5 4294967298 1 255 xx",
         NewHeaderNoPixels,
         {kPrevious.width, kPrevious.height, Gray, 1}},
        {"negative width", "P5 -2 1 255 xx", NewHeaderNoPixels, {-2, 1, Gray, 1}},
        {"negative height", "P6 1 -1 255 xxx", NewHeaderNoPixels, {1, -1, Rgb, 3}},
        {"width 0 is a zero-byte read", "P5 0 5 255 ", NewHeaderNoPixels, {0, 5, Gray, 1}},
        {"height 0 is a zero-byte read", "P6 5 0 255 ", NewHeaderNoPixels, {5, 0, Rgb, 3}},
        {"100-byte file claiming 60000 x 60000",
         "P6 60000 60000 255 " + std::string(81, 'x'),
         NewHeaderNoPixels,
         {60000, 60000, Rgb, 3}},
        {"100-byte file claiming 40000 x 40000 gray",
         "P5 40000 40000 255 " + std::string(81, 'x'),
         NewHeaderNoPixels,
         {40000, 40000, Gray, 1}},
        {"samples one byte short", "P6 2 2 255 " + std::string(11, 'x'), NewHeaderNoPixels, {2, 2, Rgb, 3}},
    };
    ScratchDirectory directory;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const std::string path = directory.Write("bad.ppm", row.bytes);
        CPixelImage image(kPrevious.width, kPrevious.height, kPrevious.type, false);
        EXPECT_FALSE(image.LoadPnm(path.c_str()));
        ExpectNoPixels(image);
        // For the unchanged rows newHeader is left empty and not looked at.
        ExpectHeader(image, row.outcome == HeaderUnchanged ? kPrevious : row.newHeader);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Load

TEST(Load, ChoosesTheReaderByTheLastFourCharacters)
{
    ScratchDirectory directory;
    // The files are all valid 2 x 2 pictures, so a load that fails below can only have failed
    // because of its name.
    const Bytes bmp = Encode(PatternBmp(2, 2, 24, false));
    const std::string pgm = PatternPnm(2, 2, 1);
    const std::string ppm = PatternPnm(2, 2, 3);
    struct Row {
        const char* name;
        std::string written;  // the file's bytes
        bool loads;
        // Read only when the load succeeds; the failing rows hold Gray as a filler.
        ImageType type;
    };
    const std::string bmpBytes(bmp.begin(), bmp.end());
    // The ending must be all lower or all upper case, so "a.Bmp" is refused. Both .pgm and .ppm
    // lead to the same reader, where the magic sets the type. The file named "bmp" is passed with
    // its directory, so its last four characters include the path separator instead of a dot.
    const std::vector<Row> rows = {
        {"a.bmp", bmpBytes, true, Rgb},
        {"A.BMP", bmpBytes, true, Rgb},
        {"a.bmp.bmp", bmpBytes, true, Rgb},
        {"x.bmp/inner.bmp", bmpBytes, true, Rgb},
        {"a.pgm", pgm, true, Gray},
        {"A.PGM", pgm, true, Gray},
        {"a.ppm", ppm, true, Rgb},
        {"A.PPM", ppm, true, Rgb},
        {"colour.pgm", ppm, true, Rgb},  // the second byte, not the name, decides
        {"grey.ppm", pgm, true, Gray},
        {"a.Bmp", bmpBytes, false, Gray},
        {"a.bmpx", bmpBytes, false, Gray},
        {"bmp", bmpBytes, false, Gray},
        {"a.Pgm", pgm, false, Gray},
        {"a.pnm", pgm, false, Gray},
        {"a.bmp.txt", bmpBytes, false, Gray},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = directory.Write(row.name, row.written);
        CPixelImage image(kPrevious.width, kPrevious.height, kPrevious.type, false);
        // Kept to show that a refused name leaves the very same buffer in place, not merely some
        // buffer.
        uint8_t* const oldPixels = image.pixels;
        if (row.loads) {
            ASSERT_TRUE(image.Load(path.c_str()));
            ExpectHeader(image, {2, 2, row.type, row.type == Gray ? 1 : 3});
        } else {
            // The name is judged before the image is touched. Here the pixels survive, whereas a
            // recognised name whose file cannot be opened costs the image its pixels.
            EXPECT_FALSE(image.Load(path.c_str()));
            ExpectHeader(image, kPrevious);
            EXPECT_EQ(image.pixels, oldPixels);
            EXPECT_TRUE(image.ownsPixels);
        }
    }
}

TEST(Load, ReportsWhyItFailed)
{
    ScratchDirectory directory;
    const Bytes bmp = Encode(PatternBmp(2, 2, 24, false));
    // The text starts with neither BM nor P5 or P6, so each reader opens the file and then refuses
    // its content.
    directory.Write("text.bmp", std::string("no picture"));
    directory.Write("text.pgm", std::string("no picture"));
    directory.Write("picture.bmp", bmp);
    struct Row {
        const char* name;
        ImageFileProblem problem;
        // The errno of the failed open, and 0 for problems that are not about opening.
        int openError;
    };
    // The file picture.png is never written, yet the expected problem is the name and not a failed
    // open, which fixes the order of the two checks.
    std::vector<Row> rows = {
        {"absent.bmp", ImageFileProblem::CannotOpen, ENOENT},    {"absent.ppm", ImageFileProblem::CannotOpen, ENOENT},
        {"text.bmp", ImageFileProblem::NotAPicture, 0},          {"text.pgm", ImageFileProblem::NotAPicture, 0},
        {"picture.png", ImageFileProblem::NameNotRecognised, 0}, {"picture.bmp", ImageFileProblem::NoProblem, 0},
    };
#ifndef _WIN32
    // FIFOs that hold a whole valid picture and have a writer, so that even a reader that does not
    // check would neither wait for the open nor for the data.
    std::filesystem::create_directories(directory.PathOf("folder.bmp"));
    const std::pair<const char*, std::string> fifos[] = {{"pipe.bmp", std::string(bmp.begin(), bmp.end())},
                                                         {"pipe.ppm", PatternPnm(2, 2, 3)}};
    std::vector<int> writers;
    for (const auto& [name, bytes] : fifos) {
        const std::string path = directory.PathOf(name);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Opening for both reading and writing does not wait for a second party on Linux, and the
        // descriptor stays open as the writer that a later open for reading needs. O_NONBLOCK
        // makes a write to a full pipe fail instead of hanging the test.
        writers.push_back(open(path.c_str(), O_RDWR | O_NONBLOCK));
        ASSERT_GE(writers.back(), 0);
        // The whole picture has to fit into the pipe's buffer, since nothing reads while it is
        // written. At 2 x 2 pixels it does so easily.
        ASSERT_EQ(write(writers.back(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // These rows are added only where the directory and the pipes were created. Their openError is
    // 0, since the refusal is due to the kind of file and not to an error from the open.
    rows.push_back({"folder.bmp", ImageFileProblem::NotRegularFile, 0});
    rows.push_back({"pipe.bmp", ImageFileProblem::NotRegularFile, 0});
    rows.push_back({"pipe.ppm", ImageFileProblem::NotRegularFile, 0});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPixelImage image(kPrevious.width, kPrevious.height, kPrevious.type, false);
        // Filled with values that no row expects, so a Load that did not write the result would be
        // noticed, also in the successful row, which expects NoProblem and 0.
        ImageFileFailure failure{ImageFileProblem::OutOfMemory, -1, -1, -1};
        EXPECT_EQ(image.Load(directory.PathOf(row.name).c_str(), &failure), row.problem == ImageFileProblem::NoProblem);
        EXPECT_EQ(failure.problem, row.problem);
        EXPECT_EQ(failure.openError, row.openError);
        // Only these two problems are checked for the image they leave. A successful load has new
        // pixels and an unrecognised name keeps the old ones, so one check would not suit all
        // rows.
        if (row.problem == ImageFileProblem::CannotOpen || row.problem == ImageFileProblem::NotRegularFile) {
            ExpectNoPixels(image);
            ExpectHeader(image, kPrevious);
        }
    }
#ifndef _WIN32
    // The writers stay open until all loads are done, so that no load meets a pipe without a
    // writer.
    for (const int writer : writers)
        close(writer);
#endif
}

TEST(Load, ShortNamesAreNotRecognised)
{
    // No file is needed: the names are refused for their length before anything is opened.
    CPixelImage image(2, 2, Gray, false);
    uint8_t* const oldPixels = image.pixels;
    // All of these have fewer than the four characters that Load compares, so it must check the
    // length before it looks back from the end of the name.
    for (const char* name : {"", "b", ".bm", "bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(image.Load(name));
        EXPECT_EQ(image.pixels, oldPixels);
    }
}

}  // namespace
