// Files written by ImageMagick and netpbm must decode to the pixels those tools report for them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/pixel_image.h"
#include "support/scratch_directory.h"

namespace {

using test_support::Bytes;
using test_support::ScratchDirectory;

// A plain-text PGM (P2) or PPM (P3) as the tools dump it, always expanded to R, G, B per pixel.
struct PlainPicture {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

// Next whitespace-separated word, skipping "#" comments.
bool NextWord(std::istream& in, std::string& word)
{
    while (in >> word) {
        if (word[0] != '#')
            return true;
        std::string rest;
        std::getline(in, rest);
    }
    return false;
}

bool ReadPlainPicture(const std::string& path, PlainPicture& picture)
{
    std::ifstream in(path);
    std::string magic, word;
    if (!NextWord(in, magic) || (magic != "P2" && magic != "P3"))
        return false;
    int maximum = 0;
    if (!NextWord(in, word) || (picture.width = std::stoi(word)) <= 0 || !NextWord(in, word) ||
        (picture.height = std::stoi(word)) <= 0 || !NextWord(in, word) || (maximum = std::stoi(word)) != 255)
        return false;
    const int channels = magic == "P2" ? 1 : 3;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        uint8_t sample[3];
        for (int c = 0; c < channels; ++c) {
            if (!NextWord(in, word))
                return false;
            sample[c] = static_cast<uint8_t>(std::stoi(word));
        }
        for (int c = 0; c < 3; ++c)
            picture.rgb.push_back(sample[channels == 1 ? 0 : c]);
    }
    return true;
}

// The palette of an 8-bit BMP as R, G, B triples: it lies between the information header and the pixel
// array. The reader hands out raw indices, so the test maps them to compare with the tool's colours.
std::vector<Bytes> ReadBmpPalette(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto le32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    const uint32_t offset = le32(10);
    std::vector<Bytes> palette;
    for (size_t at = 14 + le32(14); at + 4 <= offset; at += 4)
        palette.push_back({file[at + 2], file[at + 1], file[at]});
    return palette;
}

class ToolFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
#ifdef VELQUIN_TOOL_FILES_DIR
        // Written at build time by the build machine's tools.
        folder = VELQUIN_TOOL_FILES_DIR;
        scriptResult = std::ifstream(folder + "/manifest.txt") ? 0 : -1;
#else
        directory = new ScratchDirectory;
        folder = directory->Path();
        const std::string command = std::string("bash '") + VELQUIN_TOOL_FILES_SCRIPT + "' '" + folder + "' >/dev/null";
        scriptResult = std::system(command.c_str());
#endif
    }
    static void TearDownTestSuite()
    {
        delete directory;
        directory = nullptr;
    }

    static ScratchDirectory* directory;
    static std::string folder;
    static int scriptResult;
};

ScratchDirectory* ToolFiles::directory = nullptr;
std::string ToolFiles::folder;
int ToolFiles::scriptResult = -1;

TEST_F(ToolFiles, DecodeToThePixelsTheToolsReport)
{
    ASSERT_EQ(scriptResult, 0) << "writing the files with ImageMagick and netpbm failed";
    std::ifstream manifest(folder + "/manifest.txt");
    std::string name, reference;
    int checked = 0;
    while (manifest >> name >> reference) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        CPixelImage image;
        if (reference == "-") {
            EXPECT_FALSE(image.Load(path.c_str()));
            continue;
        }
        ASSERT_TRUE(image.Load(path.c_str()));
        PlainPicture expected;
        ASSERT_TRUE(ReadPlainPicture(folder + "/" + reference, expected));
        ASSERT_EQ(image.width, expected.width);
        ASSERT_EQ(image.height, expected.height);

        const bool indexed = image.type == Gray && name.ends_with(".bmp");
        const std::vector<Bytes> palette = indexed ? ReadBmpPalette(path) : std::vector<Bytes>{};
        Bytes decoded;
        for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
            if (image.type == Rgb) {
                decoded.insert(decoded.end(), image.pixels + 3 * i, image.pixels + 3 * i + 3);
            } else if (indexed) {
                ASSERT_LT(image.pixels[i], palette.size());
                const Bytes& colour = palette[image.pixels[i]];
                decoded.insert(decoded.end(), colour.begin(), colour.end());
            } else {
                decoded.insert(decoded.end(), 3, image.pixels[i]);
            }
        }
        EXPECT_EQ(decoded, expected.rgb);
        ++checked;
    }
    // Four sizes, each written nine or ten ways; a script that wrote little would pass vacuously.
    EXPECT_GE(checked, 38);
}

}  // namespace
