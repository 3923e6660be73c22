// PNG pictures through libpng, read and written.

#include "batch/picture_formats.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

// libpng reports errors through a long jump; the message is kept for the reason line.
struct PngErrorState {
    // Empty until PngError fills it. ReadPngPicture and WritePngPicture zero the state first and
    // word an empty message as "out of memory", the case of a libpng struct that could not be
    // created.
    char message[200];
};

// libpng requires that an error handler never returns. The text is copied before the jump, cut to
// 199 characters, because it may lie in a stack frame that the jump discards. Control resumes at
// the setjmp of DecodePng or EncodePng.
void PngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints to stderr; after a warning, decoding or encoding
// simply goes on.
void PngWarning(png_structp, png_const_charp)
{}

// Only plain C objects live between setjmp and the jumps, so no destructor is skipped.
bool DecodePng(FILE* file, int64_t maxPixels, PngErrorState& error, CPixelImage*& result)
{
    result = nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // Changed after setjmp, so volatile: their values must survive the jump.
    png_bytep* volatile rows = nullptr;
    CPixelImage* volatile picture = nullptr;
    // Any libpng error below comes back here with a nonzero value. Either pointer may still be
    // null then, which delete accepts.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        delete[] rows;
        delete picture;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    // Palettes and low bit depths become 8-bit samples, 16 bits are scaled down, alpha is dropped as the
    // netpbm converter drops it by default.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_strip_alpha(png);
    // Makes png_read_image run all the passes of an interlaced picture. Like the other
    // transformations, it has to be requested before png_read_update_info.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // colourType is the stored type, read before the transformations: a palette picture (type 3)
    // has the colour bit and becomes RGB, while grey with alpha (type 4) lacks it and stays grey.
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    const uint32_t bytesPerPixel = grey ? 1 : 3;
    std::string problem = PictureSizeProblem(width, height, maxPixels);
    // The rows are decoded straight into the pixel buffer, so libpng's row must have exactly this
    // length, 1920 bytes for a colour picture 640 wide. The product is formed only once the size
    // is accepted, so it cannot wrap in 32 bits.
    if (problem.empty() && png_get_rowbytes(png, info) != width * bytesPerPixel)
        problem = "unexpected row size";
    if (!problem.empty()) {
        std::snprintf(error.message, sizeof error.message, "%s", problem.c_str());
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    picture = new CPixelImage(static_cast<int32_t>(width), static_cast<int32_t>(height), grey ? Gray : Rgb, false);
    // Rows lie back to back without padding: at 640 colour pixels a row, row 2 starts at byte
    // 3840.
    rows = new png_bytep[height];
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = picture->pixels + static_cast<size_t>(y) * width * bytesPerPixel;
    png_read_image(png, rows);
    // Reads the chunks after the pixels, so a file cut off there still fails and its picture is
    // freed.
    png_read_end(png, nullptr);
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    // Set only on success; from here the caller owns the picture.
    result = picture;
    return true;
}

bool EncodePng(FILE* file, const CPixelImage& image, PngCompression compression, PngErrorState& error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Level 1 is zlib's fastest; otherwise libpng's own default level stays.
    if (compression == PngCompression::Fast)
        png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels + static_cast<size_t>(y) * image.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::unique_ptr<CPixelImage> ReadPngPicture(const std::string& path, int64_t maxPixels, std::string& reason)
{
    ImageFileFailure failure;
    FILE* file = OpenRegularFile(path.c_str(), &failure);
    if (file == nullptr) {
        reason = OpenFailureReason(failure);
        return nullptr;
    }
    unsigned char signature[8] = {};
    const bool isPng = std::fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
    // libpng is not told that the signature was consumed, so it expects to read it again from the
    // start.
    std::rewind(file);
    if (!isPng) {
        std::fclose(file);
        reason = "not a PNG picture";
        return nullptr;
    }
    PngErrorState error = {};
    CPixelImage* picture = nullptr;
    const bool decoded = DecodePng(file, maxPixels, error, picture);
    std::fclose(file);
    if (!decoded) {
        reason = std::string("not a readable PNG picture: ") + (error.message[0] ? error.message : "out of memory");
        return nullptr;
    }
    return ToRgb(std::unique_ptr<CPixelImage>(picture));
}

bool WritePngPicture(FILE* file, const CPixelImage& image, PngCompression compression, std::string& reason)
{
    PngErrorState error = {};
    if (EncodePng(file, image, compression, error))
        return true;
    reason = std::string("cannot write PNG: ") + (error.message[0] ? error.message : "out of memory");
    return false;
}
