#include "batch/picture_files.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "batch/atomic_file.h"
#include "image/regular_file.h"
#include "image_processor/image_processor.h"

namespace {

std::string LowerExtension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Does the picture, once expanded to three bytes per pixel, fit the image library's 32-bit pixel byte
// count? A grey picture is checked at its colour size, since it is expanded before use.
bool ColourPixelBytesFit(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && static_cast<uint64_t>(width) * height * 3 <= INT32_MAX;
}

// Expands a grey picture to colour; a colour one is returned as it is.
std::unique_ptr<CPixelImage> ToRgb(std::unique_ptr<CPixelImage> picture)
{
    if (picture->type == Rgb)
        return picture;
    auto colour = std::make_unique<CPixelImage>(picture->width, picture->height, Rgb, false);
    ImageProcessor::ConvertImage(picture.get(), colour.get(), false, nullptr);
    return colour;
}

// The image library's readers say only whether they succeeded; a second look tells a missing file from
// one that is no picture of the accepted kind.
// Why a picture could not be opened as a regular file, for the reason line.
std::string OpenFailureReason(const ImageFileFailure& failure)
{
    if (failure.problem == ImageFileProblem::NotRegularFile)
        return "not a regular file";
    return std::string("cannot open: ") + std::strerror(failure.openError);
}

std::unique_ptr<CPixelImage> ReadWithLibraryReader(const std::string& path, PictureFormat format, std::string& reason)
{
    auto picture = std::make_unique<CPixelImage>();
    ImageFileFailure failure;
    const bool loaded = format == PictureFormat::Bmp ? picture->LoadBmp(path.c_str(), &failure)
                                                     : picture->LoadPnm(path.c_str(), &failure);
    if (loaded && picture->pixels != nullptr && picture->width > 0 && picture->height > 0) {
        if (ColourPixelBytesFit(static_cast<uint32_t>(picture->width), static_cast<uint32_t>(picture->height)))
            return ToRgb(std::move(picture));
        reason =
            std::to_string(picture->width) + " x " + std::to_string(picture->height) + " pixels is too large in colour";
        return nullptr;
    }
    // The reader says why; the file is not opened again, which could wait on a FIFO.
    switch (failure.problem) {
        case ImageFileProblem::CannotOpen:
        case ImageFileProblem::NotRegularFile:
            reason = OpenFailureReason(failure);
            return nullptr;
        case ImageFileProblem::OutOfMemory:
            reason =
                std::to_string(failure.width) + " x " + std::to_string(failure.height) + " pixels do not fit in memory";
            return nullptr;
        default:
            break;
    }
    reason = format == PictureFormat::Bmp
                 ? "not a readable BMP picture (uncompressed, 8, 24 or 32 bits per pixel, complete)"
                 : "not a readable PGM or PPM picture (binary P5 or P6, maximum value 255, complete)";
    return nullptr;
}

// libpng reports errors through a long jump; the message is kept for the reason line.
struct PngErrorState {
    char message[200];
};

void PngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp)
{}

// Only plain C objects live between setjmp and the jumps, so no destructor is skipped.
bool DecodePng(FILE* file, PngErrorState& error, CPixelImage*& result)
{
    result = nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // Changed after setjmp, so volatile: their values must survive the jump.
    png_bytep* volatile rows = nullptr;
    CPixelImage* volatile picture = nullptr;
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
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    const uint32_t bytesPerPixel = grey ? 1 : 3;
    if (!ColourPixelBytesFit(width, height) || png_get_rowbytes(png, info) != width * bytesPerPixel) {
        std::snprintf(error.message, sizeof error.message, "%u x %u pixels is too large", width, height);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    picture = new CPixelImage(static_cast<int32_t>(width), static_cast<int32_t>(height), grey ? Gray : Rgb, false);
    rows = new png_bytep[height];
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = picture->pixels + static_cast<size_t>(y) * width * bytesPerPixel;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    result = picture;
    return true;
}

std::unique_ptr<CPixelImage> ReadPng(const std::string& path, std::string& reason)
{
    ImageFileFailure failure;
    FILE* file = OpenRegularFile(path.c_str(), &failure);
    if (file == nullptr) {
        reason = OpenFailureReason(failure);
        return nullptr;
    }
    unsigned char signature[8] = {};
    const bool isPng = std::fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
    std::rewind(file);
    if (!isPng) {
        std::fclose(file);
        reason = "not a PNG picture";
        return nullptr;
    }
    PngErrorState error = {};
    CPixelImage* picture = nullptr;
    const bool decoded = DecodePng(file, error, picture);
    std::fclose(file);
    if (!decoded) {
        reason = std::string("not a readable PNG picture: ") + (error.message[0] ? error.message : "out of memory");
        return nullptr;
    }
    return ToRgb(std::unique_ptr<CPixelImage>(picture));
}

struct JpegErrorState {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegError(j_common_ptr info)
{
    auto* state = reinterpret_cast<JpegErrorState*>(info->err);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

void JpegMessage(j_common_ptr, int)
{}

bool DecodeJpeg(FILE* file, JpegErrorState& error, CPixelImage*& result)
{
    result = nullptr;
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegError;
    error.manager.emit_message = JpegMessage;
    CPixelImage* volatile picture = nullptr;
    if (setjmp(error.jump)) {
        delete picture;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // The decoder's defaults (accurate integer transform, smooth upsampling) are those of its converter.
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    if (!grey && info.num_components != 3) {
        std::snprintf(error.message, sizeof error.message, "%d colour components (only grey and colour are read)",
                      info.num_components);
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    const uint32_t bytesPerPixel = grey ? 1 : 3;
    if (!ColourPixelBytesFit(info.image_width, info.image_height)) {
        std::snprintf(error.message, sizeof error.message, "%u x %u pixels is too large", info.image_width,
                      info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    picture = new CPixelImage(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
                              grey ? Gray : Rgb, false);
    const size_t stride = static_cast<size_t>(info.output_width) * bytesPerPixel;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture->pixels + static_cast<size_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    result = picture;
    return true;
}

std::unique_ptr<CPixelImage> ReadJpeg(const std::string& path, std::string& reason)
{
    ImageFileFailure failure;
    FILE* file = OpenRegularFile(path.c_str(), &failure);
    if (file == nullptr) {
        reason = OpenFailureReason(failure);
        return nullptr;
    }
    JpegErrorState error = {};
    CPixelImage* picture = nullptr;
    const bool decoded = DecodeJpeg(file, error, picture);
    std::fclose(file);
    if (!decoded) {
        reason = std::string("not a readable JPEG picture: ") + error.message;
        return nullptr;
    }
    return ToRgb(std::unique_ptr<CPixelImage>(picture));
}

bool WriteAll(FILE* file, const void* data, size_t size, std::string& reason)
{
    if (std::fwrite(data, 1, size, file) == size)
        return true;
    reason = std::string("cannot write: ") + std::strerror(errno);
    return false;
}

bool WritePpm(FILE* file, const CPixelImage& image, std::string& reason)
{
    char header[64];
    const int length = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", image.width, image.height);
    return WriteAll(file, header, static_cast<size_t>(length), reason) &&
           WriteAll(file, image.pixels, image.PixelByteCount(), reason);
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

// A 24-bit uncompressed BMP, rows bottom first, each padded to four bytes.
bool WriteBmp(FILE* file, const CPixelImage& image, std::string& reason)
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

bool WritePng(FILE* file, const CPixelImage& image, PngCompression compression, std::string& reason)
{
    PngErrorState error = {};
    if (EncodePng(file, image, compression, error))
        return true;
    reason = std::string("cannot write PNG: ") + (error.message[0] ? error.message : "out of memory");
    return false;
}

}  // namespace

bool HasExtension(const std::string& path, const char* lowerExtension)
{
    return LowerExtension(path) == lowerExtension;
}

PictureFormat FormatOfName(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    if (extension == "bmp")
        return PictureFormat::Bmp;
    if (extension == "pgm" || extension == "ppm")
        return PictureFormat::Pnm;
    if (extension == "png")
        return PictureFormat::Png;
    if (extension == "jpg" || extension == "jpeg")
        return PictureFormat::Jpeg;
    return PictureFormat::Unknown;
}

std::unique_ptr<CPixelImage> ReadPicture(const std::string& path, std::string& reason)
{
    switch (FormatOfName(path)) {
        case PictureFormat::Bmp:
            return ReadWithLibraryReader(path, PictureFormat::Bmp, reason);
        case PictureFormat::Pnm:
            return ReadWithLibraryReader(path, PictureFormat::Pnm, reason);
        case PictureFormat::Png:
            return ReadPng(path, reason);
        case PictureFormat::Jpeg:
            return ReadJpeg(path, reason);
        case PictureFormat::Unknown:
            break;
    }
    reason = "unknown picture type (BMP, PGM, PPM, PNG or JPEG are read)";
    return nullptr;
}

bool IsWritablePictureName(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    return extension == "png" || extension == "bmp" || extension == "ppm";
}

bool WritePicture(const std::string& path, const CPixelImage& image, std::string& reason, PngCompression compression)
{
    const std::string extension = LowerExtension(path);
    if (image.type != Rgb || image.pixels == nullptr) {
        reason = "internal: only Rgb images are written";
        return false;
    }
    return WriteFileAtomically(
        path,
        [&](FILE* file, std::string& why) {
            if (extension == "png")
                return WritePng(file, image, compression, why);
            if (extension == "bmp")
                return WriteBmp(file, image, why);
            if (extension == "ppm")
                return WritePpm(file, image, why);
            why = "unknown picture type (PNG, BMP or PPM are written)";
            return false;
        },
        reason);
}
