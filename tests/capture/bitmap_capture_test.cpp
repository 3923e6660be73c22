/*
 * Tests a capture that reads one or two picture files and copies them into images supplied by the
 * caller. Each test writes its pictures to a scratch directory, opens a CBitmapCapture on them and
 * compares the destination bytes with the known pattern. Destinations start with a fixed fill, so
 * a refused capture can be shown to have written nothing. Standard output is captured around the
 * calls, because a layout or size mismatch is reported there while a closed source or a failed
 * Open stays silent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/bitmap_capture.h"
#include "image/pixel_image.h"
#include "support/picture_files.h"
#include "support/scratch_directory.h"

namespace {

using test_support::Bytes;
using test_support::Encode;
using test_support::PatternBmp;
using test_support::PatternPnm;
using test_support::PatternSamples;
using test_support::PixelsOf;
using test_support::ScratchDirectory;

// Compared with the whole output, so the line must appear exactly once and with nothing around it.
constexpr const char* kMismatchLine = "error: images are not compatible in CBitmapCapture::CaptureImage\n";

// The planar layout of an interleaved picture: all R, then all G, then all B.
Bytes Planar(const Bytes& interleaved)
{
    // Takes every third byte, starting at the channel's own offset: R0 G0 B0 R1 G1 B1 becomes R0
    // R1 G0 G1 B0 B1.
    Bytes planes;
    for (size_t channel = 0; channel < 3; ++channel)
        for (size_t i = channel; i < interleaved.size(); i += 3)
            planes.push_back(interleaved[i]);
    return planes;
}

// A destination with a recognisable fill, so an untouched one can be told from a written one.
struct Destination {
    Destination(int32_t width, int32_t height, ImageType type) : image(width, height, type, false)
    {
        for (size_t i = 0; i < image.PixelByteCount(); ++i)
            image.pixels[i] = 0xA5;
    }
    // Compares the whole buffer with the fill, so a single written byte that differs from 0xA5 is
    // enough to fail.
    bool Untouched() const { return PixelsOf(image) == Bytes(image.PixelByteCount(), 0xA5); }
    CPixelImage image;
};

// Runs a capture and returns what it printed.
std::string Capture(CBitmapCapture& capture, std::vector<CPixelImage*> images, bool& result)
{
    // The result comes back through the reference because the return value is the printed text.
    // CaptureStdout must be paired with GetCapturedStdout before the next capture starts, so this
    // must not be called while another one is active.
    testing::internal::CaptureStdout();
    // Only a pointer is passed, without a length, so the vector needs one image for each source of
    // the capture.
    result = capture.CaptureImage(images.data());
    return testing::internal::GetCapturedStdout();
}

// GoogleTest builds a new fixture for each test, so each test starts with its own scratch
// directory and file names can be reused between tests.
class BitmapCaptureTest : public testing::Test {
protected:
    std::string ColourBmp(const std::string& name, int32_t width, int32_t height)
    {
        return directory.Write(name, Encode(PatternBmp(width, height, 24, false)));
    }
    ScratchDirectory directory;
};

TEST_F(BitmapCaptureTest, ClosedSourceReportsMinusOneAndCapturesNothingSilently)
{
    const std::string colour = ColourBmp("colour.bmp", 4, 2);
    const std::string missing = directory.Path() + "/missing.bmp";
    // The bytes are the same valid BMP as colour.bmp; only the file ending differs, so the ending
    // alone makes Open fail.
    const std::string unrecognised = directory.Write("colour.png", Encode(PatternBmp(4, 2, 24, false)));
    struct Row {
        const char* name;
        std::string path;
        const char* secondPath;
        bool open;  // call Open (which fails) before looking
        int32_t sources;
    };
    // The first two rows name a readable file but skip Open, which shows that neither the getters
    // nor CaptureImage open a source on their own. In the last row one bad file out of two is
    // enough to fail Open.
    const std::vector<Row> rows = {
        {"never opened", colour, nullptr, false, 1},
        {"never opened, two sources", colour, colour.c_str(), false, 2},
        {"missing file", missing, nullptr, true, 1},
        {"unrecognised ending", unrecognised, nullptr, true, 1},
        {"second file missing", colour, missing.c_str(), true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CBitmapCapture capture(row.path.c_str(), row.secondPath);
        if (row.open) {
            testing::internal::CaptureStdout();
            EXPECT_FALSE(capture.Open());
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        }
        EXPECT_EQ(capture.GetWidth(), -1);
        EXPECT_EQ(capture.GetHeight(), -1);
        EXPECT_EQ(capture.GetType(), -1);
        // The number of sources follows from the paths given, so it is known even while the size
        // and type read -1.
        EXPECT_EQ(capture.GetSourceCount(), row.sources);
        // Two destinations are passed for one source as well, which covers both kinds of row with
        // the same call.
        Destination first(4, 2, Rgb);
        Destination second(4, 2, Rgb);
        // Starts as true, so the false expected below has to come from CaptureImage.
        bool result = true;
        EXPECT_EQ(Capture(capture, {&first.image, &second.image}, result), "");
        EXPECT_FALSE(result);
        EXPECT_TRUE(first.Untouched());
    }
}

TEST_F(BitmapCaptureTest, ColourPictureFillsEitherColourLayout)
{
    CBitmapCapture capture(ColourBmp("colour.bmp", 5, 3).c_str(), nullptr);
    ASSERT_TRUE(capture.Open());
    EXPECT_EQ(capture.GetWidth(), 5);
    EXPECT_EQ(capture.GetHeight(), 3);
    // The type is reported as Rgb although a planar destination is accepted too; it tells the
    // picture's kind and not the one layout allowed.
    EXPECT_EQ(capture.GetType(), Rgb);
    EXPECT_EQ(capture.GetSourceCount(), 1);

    const Bytes picture = PatternSamples(5, 3, 3);
    bool result = false;
    Destination interleaved(5, 3, Rgb);
    EXPECT_EQ(Capture(capture, {&interleaved.image}, result), "");
    EXPECT_TRUE(result);
    EXPECT_EQ(PixelsOf(interleaved.image), picture);

    // The same open source serves a second capture, now in the other layout, without another Open.
    Destination planar(5, 3, RgbPlanar);
    EXPECT_EQ(Capture(capture, {&planar.image}, result), "");
    EXPECT_TRUE(result);
    EXPECT_EQ(PixelsOf(planar.image), Planar(picture));
}

TEST_F(BitmapCaptureTest, DestinationMatchingNeitherLayoutGetsTheErrorLine)
{
    const std::string colour = ColourBmp("colour.bmp", 5, 3);
    const std::string grey8 = directory.Write("grey.bmp", Encode(PatternBmp(5, 3, 8, false)));
    const std::string greyPgm = directory.Write("grey.pgm", PatternPnm(5, 3, 1));
    struct Row {
        const char* name;
        std::string path;
        int32_t width;
        int32_t height;
        ImageType type;
    };
    // Type and size must both fit, and no conversion between grey and colour takes place in either
    // direction. The last row asks for 3 by 5 from a 5 by 3 picture: the pixel count agrees, yet
    // it is refused.
    const std::vector<Row> rows = {
        {"grey from a colour picture", colour, 5, 3, Gray},       {"colour of another size", colour, 4, 3, Rgb},
        {"planar of another size", colour, 5, 2, RgbPlanar},      {"colour from an 8-bit BMP", grey8, 5, 3, Rgb},
        {"planar from an 8-bit BMP", grey8, 5, 3, RgbPlanar},     {"colour from a PGM", greyPgm, 5, 3, Rgb},
        {"grey of another size from a PGM", greyPgm, 3, 5, Gray},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CBitmapCapture capture(row.path.c_str(), nullptr);
        // Open has to succeed here, so the failure below belongs to the destination and not to a
        // closed source.
        ASSERT_TRUE(capture.Open());
        Destination destination(row.width, row.height, row.type);
        bool result = true;
        EXPECT_EQ(Capture(capture, {&destination.image}, result), kMismatchLine);
        EXPECT_FALSE(result);
        EXPECT_TRUE(destination.Untouched());
    }
}

TEST_F(BitmapCaptureTest, GreyPictureFillsAGreyDestination)
{
    // An 8-bit BMP and a single-channel PNM must give the same type and the same samples.
    for (const std::string& path : {directory.Write("grey.bmp", Encode(PatternBmp(5, 3, 8, true))),
                                    directory.Write("grey.pgm", PatternPnm(5, 3, 1))}) {
        SCOPED_TRACE(path);
        CBitmapCapture capture(path.c_str(), nullptr);
        ASSERT_TRUE(capture.Open());
        EXPECT_EQ(capture.GetType(), Gray);
        Destination grey(5, 3, Gray);
        bool result = false;
        EXPECT_EQ(Capture(capture, {&grey.image}, result), "");
        EXPECT_TRUE(result);
        EXPECT_EQ(PixelsOf(grey.image), PatternSamples(5, 3, 1));
    }
}

TEST_F(BitmapCaptureTest, CapturingTwiceWithCloseBetweenGivesTheSamePicture)
{
    CBitmapCapture capture(ColourBmp("colour.bmp", 3, 2).c_str(), nullptr);
    ASSERT_TRUE(capture.Open());
    Destination first(3, 2, RgbPlanar);
    Destination second(3, 2, RgbPlanar);
    bool result = false;
    Capture(capture, {&first.image}, result);
    ASSERT_TRUE(result);
    // Close keeps the picture: the width is still 3 and the next capture succeeds without a new
    // Open. This differs from a failed Open, after which the getters return -1.
    capture.Close();
    EXPECT_EQ(capture.GetWidth(), 3);
    Capture(capture, {&second.image}, result);
    ASSERT_TRUE(result);
    EXPECT_EQ(PixelsOf(first.image), PixelsOf(second.image));
}

TEST_F(BitmapCaptureTest, TwoSourcesMustHaveEqualSizes)
{
    const std::string colour = ColourBmp("colour.bmp", 4, 2);
    // Width and height swapped: the same number of pixels, but not an equal size.
    const std::string otherSize = ColourBmp("other.bmp", 2, 4);
    const std::string grey = directory.Write("grey.pgm", PatternPnm(4, 2, 1));

    CBitmapCapture mismatched(colour.c_str(), otherSize.c_str());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mismatched.Open());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The first file is readable by itself, but a failed pair leaves the whole capture closed.
    EXPECT_EQ(mismatched.GetWidth(), -1);

    CBitmapCapture pair(colour.c_str(), grey.c_str());
    // Only the sizes have to agree; a colour and a grey picture may be paired.
    ASSERT_TRUE(pair.Open());
    EXPECT_EQ(pair.GetSourceCount(), 2);
    EXPECT_EQ(pair.GetType(), Rgb);  // the first source's type
    Destination first(4, 2, RgbPlanar);
    Destination second(4, 2, Gray);
    bool result = false;
    // Each destination is matched against the source at its own position, so a planar and a grey
    // image can be filled in one call.
    EXPECT_EQ(Capture(pair, {&first.image, &second.image}, result), "");
    EXPECT_TRUE(result);
    EXPECT_EQ(PixelsOf(first.image), Planar(PatternSamples(4, 2, 3)));
    EXPECT_EQ(PixelsOf(second.image), PatternSamples(4, 2, 1));
}

TEST_F(BitmapCaptureTest, SecondDestinationMismatchFailsAfterTheFirstIsFilled)
{
    const std::string colour = ColourBmp("colour.bmp", 4, 2);
    CBitmapCapture pair(colour.c_str(), ColourBmp("second.bmp", 4, 2).c_str());
    ASSERT_TRUE(pair.Open());
    Destination first(4, 2, Rgb);
    Destination second(4, 2, Gray);
    bool result = true;
    // Sources are copied in order and a failure undoes nothing: after a false result the first
    // destination already holds its picture. A caller must not take false to mean that all images
    // are unchanged.
    EXPECT_EQ(Capture(pair, {&first.image, &second.image}, result), kMismatchLine);
    EXPECT_FALSE(result);
    EXPECT_EQ(PixelsOf(first.image), PatternSamples(4, 2, 3));
    EXPECT_TRUE(second.Untouched());
}

TEST_F(BitmapCaptureTest, OpenAgainReadsTheFileAnew)
{
    const std::string path = directory.Path() + "/picture.bmp";
    // Created before the file exists; the picture is written first and then picked up by Open.
    CBitmapCapture capture(path.c_str(), nullptr);

    // A colour picture, then another colour picture: both layouts follow the new file.
    test_support::BmpFile file = PatternBmp(3, 2, 24, false);
    directory.Write("picture.bmp", Encode(file));
    ASSERT_TRUE(capture.Open());
    // A negative height marks a BMP whose rows are stored from the top down.
    file.height = -2;  // the same rows read top-down: the picture turns upside down
    directory.Write("picture.bmp", Encode(file));
    ASSERT_TRUE(capture.Open());
    // Loaded straight from the changed file, so the expected pixels do not rely on the capture.
    CPixelImage reference;
    ASSERT_TRUE(reference.Load(path.c_str()));
    Destination planar(3, 2, RgbPlanar);
    bool result = false;
    Capture(capture, {&planar.image}, result);
    ASSERT_TRUE(result);
    EXPECT_EQ(PixelsOf(planar.image), Planar(PixelsOf(reference)));
    // Shows that the flip did change the picture; otherwise the comparison above would also pass
    // with the first file's pixels.
    EXPECT_NE(PixelsOf(planar.image), Planar(PatternSamples(3, 2, 3)));

    // Now a grey picture of the same size: the planar copy of the old colour picture is gone.
    directory.Write("picture.bmp", Encode(PatternBmp(3, 2, 8, false)));
    ASSERT_TRUE(capture.Open());
    Destination stalePlanar(3, 2, RgbPlanar);
    // The destination has the right size, so a planar copy left over from the colour picture would
    // be accepted and written here.
    EXPECT_EQ(Capture(capture, {&stalePlanar.image}, result), kMismatchLine);
    EXPECT_FALSE(result);
    EXPECT_TRUE(stalePlanar.Untouched());

    // A failed Open closes the source, whatever it held before.
    directory.Write("picture.bmp", std::string("not a picture"));
    // The ending is still .bmp, so this time the content makes Open fail.
    EXPECT_FALSE(capture.Open());
    EXPECT_EQ(capture.GetType(), -1);
}

}  // namespace
