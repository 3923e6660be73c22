#include "batch/picture_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/picture_files.h"
#include "support/scratch_directory.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDirectory;

std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs a shell command in folder; the tools are netpbm's and libjpeg-turbo's, from install-deps.sh.
int RunIn(const std::string& folder, const std::string& command)
{
    return std::system(("cd '" + folder + "' && " + command + " 2>/dev/null").c_str());
}

// The picture as an Rgb byte list; a grey reference is expanded the way the batch tool expands it.
Bytes RgbBytesOf(const CPixelImage& image)
{
    Bytes bytes;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < pixels; ++i)
        for (int channel = 0; channel < 3; ++channel)
            bytes.push_back(image.type == Gray ? image.pixels[i] : image.pixels[i * 3 + channel]);
    return bytes;
}

// The decode of each file equals what the library's own converter writes for it.
TEST(PictureFilesTest, DecodesLikeTheLibrariesOwnTools)
{
    ScratchDirectory scratch;
    scratch.Write("pattern.ppm", test_support::PatternPnm(37, 23, 3));
    scratch.Write("pattern.pgm", test_support::PatternPnm(37, 23, 1));
    // Four colours: the PNG converter stores it with a palette.
    std::string few = "P6\n7 5\n255\n";
    for (int i = 0; i < 35; ++i)
        few += (i % 4 == 0)   ? std::string("\xff\x00\x00", 3)
               : (i % 4 == 1) ? std::string("\x00\x80\x10", 3)
               : (i % 4 == 2) ? "\x20\x20\x20"
                              : "\x01\x02\x03";
    scratch.Write("few.ppm", few);
    scratch.Write("mask.pgm", test_support::PatternPnm(37, 23, 1));

    struct Row {
        const char* file;
        const char* make;       // writes file
        const char* reference;  // writes file.ref, a PPM or PGM of maximum value 255
    };
    const Row rows[] = {
        {"rgb.png", "pnmtopng pattern.ppm > rgb.png", "pngtopnm rgb.png > rgb.png.ref"},
        {"grey.png", "pnmtopng pattern.pgm > grey.png", "pngtopnm grey.png > grey.png.ref"},
        {"interlaced.png", "pnmtopng -interlace pattern.ppm > interlaced.png",
         "pngtopnm interlaced.png > interlaced.png.ref"},
        {"palette.png", "pnmtopng few.ppm > palette.png", "pngtopnm palette.png > palette.png.ref"},
        {"alpha.png", "pnmtopng -alpha=mask.pgm pattern.ppm > alpha.png", "pngtopnm alpha.png > alpha.png.ref"},
        {"deep.png", "pamdepth 65535 pattern.ppm | pnmtopng > deep.png",
         "pngtopnm deep.png | pamdepth 255 > deep.png.ref"},
        {"rgb.jpg", "cjpeg -quality 80 pattern.ppm > rgb.jpg", "djpeg rgb.jpg > rgb.jpg.ref"},
        {"full-chroma.JPEG", "cjpeg -sample 1x1 pattern.ppm > full-chroma.JPEG",
         "djpeg full-chroma.JPEG > full-chroma.JPEG.ref"},
        {"progressive.jpg", "cjpeg -progressive pattern.ppm > progressive.jpg",
         "djpeg progressive.jpg > progressive.jpg.ref"},
        {"grey.jpg", "cjpeg -grayscale pattern.ppm > grey.jpg", "djpeg grey.jpg > grey.jpg.ref"},
        {"pattern.pgm", "true", "cp pattern.pgm pattern.pgm.ref"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_EQ(RunIn(scratch.Path(), row.make), 0);
        ASSERT_EQ(RunIn(scratch.Path(), row.reference), 0);
        CPixelImage reference;
        ASSERT_TRUE(reference.LoadPnm((scratch.Path() + "/" + row.file + ".ref").c_str()));

        std::string reason;
        const std::unique_ptr<CPixelImage> picture = ReadPicture(scratch.Path() + "/" + row.file, reason);
        ASSERT_TRUE(picture) << reason;
        EXPECT_EQ(picture->type, Rgb);
        EXPECT_EQ(picture->width, reference.width);
        EXPECT_EQ(picture->height, reference.height);
        EXPECT_TRUE(RgbBytesOf(*picture) == RgbBytesOf(reference));
    }
}

// The PNG signature, an IHDR chunk announcing the given size (8-bit RGB) and an empty IDAT chunk, each
// with a valid checksum: all a decoder reads before it allocates.
std::string PngSignatureAndHeader(uint32_t width, uint32_t height, char colourType = 2)
{
    std::string chunk = "IHDR";
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += static_cast<char>(value >> shift);
    chunk += std::string("\x08\x00\x00\x00\x00", 5);
    chunk[13] = colourType;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += std::string("\x00\x00\x00\x0d", 4) + chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>(crc >> shift);
    const uLong dataCrc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    bytes += std::string("\x00\x00\x00\x00IDAT", 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>(dataCrc >> shift);
    return bytes;
}

// A JPEG file whose frame header (SOF0) announces another size; the data stays that of the old one.
std::string WithJpegSize(std::string jpeg, uint16_t width, uint16_t height)
{
    const size_t frame = jpeg.find("\xff\xc0");
    EXPECT_NE(frame, std::string::npos);
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width);
    return jpeg;
}

TEST(PictureFilesTest, UnusableFilesGiveTheirReason)
{
    ScratchDirectory scratch;
    scratch.Write("pattern.ppm", test_support::PatternPnm(37, 23, 3));
    ASSERT_EQ(RunIn(scratch.Path(), "pnmtopng pattern.ppm > good.png && cjpeg pattern.ppm > good.jpg"), 0);
    const std::string png = ReadWhole(scratch.Path() + "/good.png");
    const std::string jpeg = ReadWhole(scratch.Path() + "/good.jpg");
    struct Row {
        const char* name;
        std::string bytes;
        const char* reason;  // the start of the reason
        int64_t maxPixels = kDefaultMaxPixels;
    };
    const Row rows[] = {
        {"cut.png", png.substr(0, png.size() / 2), "not a readable PNG picture: "},
        {"header-only.png", png.substr(0, 33), "not a readable PNG picture: "},
        {"text.png", "hello", "not a PNG picture"},
        {"huge.png", PngSignatureAndHeader(60'000, 60'000),
         "not a readable PNG picture: 60000 x 60000 pixels is too large", INT64_MAX},
        // 900 million grey bytes would fit, but the picture is used in colour.
        {"huge-grey.png", PngSignatureAndHeader(30'000, 30'000, 0),
         "not a readable PNG picture: 30000 x 30000 pixels is too large", INT64_MAX},
        // Small files that would unpack to gigabytes: refused from the header, before any allocation.
        {"bomb.png", PngSignatureAndHeader(26'000, 26'000),
         "not a readable PNG picture: 26000 x 26000 pixels is more than the limit of 100000000 (--max-pixels"},
        {"bomb.jpg", WithJpegSize(jpeg, 26'000, 26'000),
         "not a readable JPEG picture: 26000 x 26000 pixels is more than the limit of 100000000 (--max-pixels"},
        {"limit.jpg", jpeg, "not a readable JPEG picture: 37 x 23 pixels is more than the limit of 850", 850},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 3), "not a readable JPEG picture: "},
        {"text.jpeg", "hello, not a jpeg", "not a readable JPEG picture: "},
        {"cut.bmp", "BM\x10", "not a readable BMP picture"},
        {"cut.ppm", "P6\n4 4\n255\nabc", "not a readable PGM or PPM picture"},
        {"picture.gif", "GIF89a", "unknown picture type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reason;
        EXPECT_FALSE(ReadPicture(scratch.Write(row.name, row.bytes), reason, row.maxPixels));
        EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << reason;
    }
    // A JPEG cut anywhere in its data: the decoder only warns and fills the rest with grey, which would
    // be fitted as if it were the picture.
    const size_t scan = jpeg.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    for (int cut = 0; cut < 8; ++cut) {
        const size_t size = scan + 20 + (jpeg.size() - 2 - scan - 20) * cut / 7;
        SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(jpeg.size()) + " bytes");
        std::string reason;
        EXPECT_FALSE(ReadPicture(scratch.Write("cut-" + std::to_string(cut) + ".jpg", jpeg.substr(0, size)), reason));
        EXPECT_EQ(reason.rfind("not a readable JPEG picture: Premature end", 0), 0u) << reason;
    }
    // The same cut with the end marker put back: the scan ends at a marker before its data is complete.
    for (int cut = 1; cut < 7; ++cut) {
        const size_t size = scan + 20 + (jpeg.size() - 2 - scan - 20) * cut / 7;
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes, then the end marker");
        std::string reason;
        EXPECT_FALSE(ReadPicture(
            scratch.Write("cut-end-" + std::to_string(cut) + ".jpg", jpeg.substr(0, size) + "\xff\xd9"), reason));
        EXPECT_EQ(reason.rfind("not a readable JPEG picture: Corrupt JPEG data: premature end", 0), 0u) << reason;
    }
    std::string reason;
    EXPECT_FALSE(ReadPicture(scratch.Path() + "/missing.png", reason));
    EXPECT_EQ(reason, "cannot open: No such file or directory");

    // A FIFO without a writer would block an open or a read: every reader refuses it at once.
    for (const char* name : {"pipe.png", "pipe.jpg", "pipe.bmp", "pipe.ppm"}) {
        SCOPED_TRACE(name);
        const std::string path = scratch.Path() + "/" + name;
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        EXPECT_FALSE(ReadPicture(path, reason));
        EXPECT_EQ(reason, "not a regular file");
    }
}

// An 8-bit BMP holds palette indices: each becomes its palette's colour (the image library's own reader
// gives the indices as grey levels). An index past the palette is refused.
TEST(PictureFilesTest, PaletteBmpGetsItsColours)
{
    ScratchDirectory scratch;
    test_support::BmpFile file;
    file.width = 4;
    file.height = 2;
    file.bitsPerPixel = 8;
    file.coloursUsed = 4;
    // B, G, R, reserved: red, green, blue, a light orange.
    file.gap = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 40, 160, 250, 0};
    file.array = test_support::StoreBmpRows({0, 1, 2, 3, 3, 3, 1, 0}, 4, 2, 8, false);
    std::string reason;
    const std::unique_ptr<CPixelImage> picture =
        ReadPicture(scratch.Write("palette.bmp", test_support::Encode(file)), reason);
    ASSERT_TRUE(picture) << reason;
    ASSERT_EQ(picture->type, Rgb);
    EXPECT_EQ(test_support::PixelsOf(*picture),
              (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 160, 40, 250, 160, 40, 250, 160, 40, 0, 255, 0, 255, 0, 0}));

    file.array = test_support::StoreBmpRows({0, 1, 2, 3, 4, 3, 1, 0}, 4, 2, 8, false);
    EXPECT_FALSE(ReadPicture(scratch.Write("beyond.bmp", test_support::Encode(file)), reason));
    EXPECT_EQ(reason, "not a readable BMP picture: a pixel uses colour 4, beyond its palette of 4");
}

// A JPEG with an APP1 EXIF block holding only the orientation tag, in either byte order.
std::string WithOrientation(const std::string& jpeg, int orientation, bool bigEndian)
{
    auto u16 = [bigEndian](uint32_t value) {
        return bigEndian ? std::string{static_cast<char>(value >> 8), static_cast<char>(value)}
                         : std::string{static_cast<char>(value), static_cast<char>(value >> 8)};
    };
    auto u32 = [&u16, bigEndian](uint32_t value) {
        return bigEndian ? u16(value >> 16) + u16(value & 0xffff) : u16(value & 0xffff) + u16(value >> 16);
    };
    const std::string tiff = std::string(bigEndian ? "MM" : "II") + u16(42) + u32(8) + u16(1) + u16(0x0112) + u16(3) +
                             u32(1) + u16(static_cast<uint32_t>(orientation)) + u16(0) + u32(0);
    const std::string block = std::string("Exif\0\0", 6) + tiff;
    const size_t length = block.size() + 2;
    return jpeg.substr(0, 2) + "\xff\xe1" + static_cast<char>(length >> 8) + static_cast<char>(length) + block +
           jpeg.substr(2);
}

// EXIF orientation: the picture is read as it is meant to be seen. A 64 x 32 picture of four coloured
// quarters, stored with each orientation; the corners of the result show which way it was turned.
TEST(PictureFilesTest, JpegIsTurnedUprightByItsOrientation)
{
    ScratchDirectory scratch;
    // Red, green on top; blue, white below. Quarters of 32 x 16 keep JPEG's blocks within one colour.
    std::string ppm = "P6\n64 32\n255\n";
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ppm += y < 16 ? (x < 32 ? std::string("\xff\x00\x00", 3) : std::string("\x00\xff\x00", 3))
                          : (x < 32 ? std::string("\x00\x00\xff", 3) : std::string("\xff\xff\xff", 3));
    scratch.Write("quarters.ppm", ppm);
    ASSERT_EQ(RunIn(scratch.Path(), "cjpeg -quality 95 quarters.ppm > quarters.jpg"), 0);
    const std::string jpeg = ReadWhole(scratch.Path() + "/quarters.jpg");
    struct Row {
        int orientation;
        const char* corners;  // top left, top right, bottom left, bottom right: Red, Green, Blue, White
    };
    const Row rows[] = {
        {1, "RGBW"}, {2, "GRWB"}, {3, "WBGR"}, {4, "BWRG"}, {5, "RBGW"}, {6, "BRWG"}, {7, "WGBR"}, {8, "GWRB"},
    };
    auto colourAt = [](const CPixelImage& image, int32_t x, int32_t y) {
        const uint8_t* pixel = image.pixels + (static_cast<size_t>(y) * image.width + x) * 3;
        const bool red = pixel[0] > 128;
        const bool green = pixel[1] > 128;
        const bool blue = pixel[2] > 128;
        return red && green && blue ? 'W' : red ? 'R' : green ? 'G' : blue ? 'B' : '?';
    };
    for (bool bigEndian : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.orientation) + (bigEndian ? " big-endian" : " little-endian"));
            std::string reason;
            const std::unique_ptr<CPixelImage> picture =
                ReadPicture(scratch.Write("turned.jpg", WithOrientation(jpeg, row.orientation, bigEndian)), reason);
            ASSERT_TRUE(picture) << reason;
            const bool turned = row.orientation >= 5;
            EXPECT_EQ(picture->width, turned ? 32 : 64);
            EXPECT_EQ(picture->height, turned ? 64 : 32);
            const int32_t right = picture->width - 4;
            const int32_t bottom = picture->height - 4;
            const std::string corners = {colourAt(*picture, 4, 4), colourAt(*picture, right, 4),
                                         colourAt(*picture, 4, bottom), colourAt(*picture, right, bottom)};
            EXPECT_EQ(corners, row.corners);
        }
    }
    // An EXIF block whose directory lies past its end, or with an orientation out of range: as stored.
    std::string broken = WithOrientation(jpeg, 6, true);
    broken[broken.find("MM") + 7] = '\x7f';
    for (const std::string& bytes : {broken, WithOrientation(jpeg, 9, false)}) {
        std::string reason;
        const std::unique_ptr<CPixelImage> picture = ReadPicture(scratch.Write("odd.jpg", bytes), reason);
        ASSERT_TRUE(picture) << reason;
        EXPECT_EQ(picture->width, 64);
    }
}

TEST(PictureFilesTest, WrittenPicturesReadBackEqual)
{
    ScratchDirectory scratch;
    CPixelImage image(13, 7, Rgb, false);
    const Bytes pattern = test_support::PatternSamples(13, 7, 3);
    std::memcpy(image.pixels, pattern.data(), pattern.size());
    struct Row {
        const char* name;
        PngCompression compression;
        const char* toolDecode;  // the format's own converter, writing name.ref
    };
    const Row rows[] = {
        {"out.png", PngCompression::Default, "pngtopnm out.png > out.png.ref"},
        {"fast.PNG", PngCompression::Fast, "pngtopnm fast.PNG > fast.PNG.ref"},
        {"out.bmp", PngCompression::Default, "bmptopnm out.bmp > out.bmp.ref"},
        {"out.ppm", PngCompression::Default, "cp out.ppm out.ppm.ref"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = scratch.Path() + "/" + row.name;
        std::string reason;
        ASSERT_TRUE(WritePicture(path, image, reason, row.compression)) << reason;
        const std::unique_ptr<CPixelImage> back = ReadPicture(path, reason);
        ASSERT_TRUE(back) << reason;
        EXPECT_TRUE(RgbBytesOf(*back) == pattern);
        ASSERT_EQ(RunIn(scratch.Path(), row.toolDecode), 0);
        CPixelImage reference;
        ASSERT_TRUE(reference.LoadPnm((path + ".ref").c_str()));
        EXPECT_TRUE(RgbBytesOf(reference) == pattern);
    }
    // Only the finished files are left: no temporary name survives a write.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
        files += entry.path().string().find(".tmp-") == std::string::npos ? 1 : 100;
    EXPECT_EQ(files, 8);
}

TEST(PictureFilesTest, WritesRefusedLeaveNothing)
{
    ScratchDirectory scratch;
    CPixelImage image(2, 2, Rgb, false);
    std::memset(image.pixels, 1, image.PixelByteCount());
    std::string reason;
    EXPECT_FALSE(WritePicture(scratch.Path() + "/out.gif", image, reason));
    EXPECT_EQ(reason.rfind("unknown picture type", 0), 0u) << reason;
    EXPECT_FALSE(WritePicture(scratch.Path() + "/no/such/folder/out.png", image, reason));
    EXPECT_EQ(reason.rfind("cannot create a file in ", 0), 0u) << reason;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

}  // namespace
