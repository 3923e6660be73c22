// JPEG pictures through libjpeg-turbo, turned upright by their EXIF orientation; read only.

#include "batch/picture_formats.h"

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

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

// Warnings (level -1) and trace messages are not printed. A file that ends before its last scan, or a
// scan cut short by the next marker (a cut file with its end marker put back), is only a warning to the
// decoder, which fills the rest with grey; here it is an error, since the picture would otherwise be
// fitted to grey it does not hold.
void JpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        JpegError(info);
}

// Writes the reason into error and returns true when the header's size is refused. The reason's string
// is gone before the decoder can jump again.
bool SizeRefused(const jpeg_decompress_struct& info, int64_t maxPixels, JpegErrorState& error)
{
    const std::string problem = PictureSizeProblem(info.image_width, info.image_height, maxPixels);
    std::snprintf(error.message, sizeof error.message, "%s", problem.c_str());
    return !problem.empty();
}

uint32_t ReadTiff16(const uint8_t* bytes, bool bigEndian)
{
    return bigEndian ? (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1]
                     : static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

uint32_t ReadTiff32(const uint8_t* bytes, bool bigEndian)
{
    return bigEndian ? (ReadTiff16(bytes, true) << 16) | ReadTiff16(bytes + 2, true)
                     : ReadTiff16(bytes, false) | (ReadTiff16(bytes + 2, false) << 16);
}

// The orientation tag (0x0112) of an EXIF block: "Exif\0\0", then a TIFF header (byte order, 42, the
// offset of the first directory) and the first directory's 12-byte entries. 1 (as stored) when there is
// none, when it is not a single SHORT from 1 to 8, or when anything it needs lies outside the block.
int ExifOrientation(const uint8_t* block, size_t size)
{
    if (size < 6 + 8 || std::memcmp(block, "Exif\0\0", 6) != 0)
        return 1;
    const uint8_t* tiff = block + 6;
    const size_t tiffSize = size - 6;
    bool bigEndian;
    if (std::memcmp(tiff, "MM", 2) == 0)
        bigEndian = true;
    else if (std::memcmp(tiff, "II", 2) == 0)
        bigEndian = false;
    else
        return 1;
    if (ReadTiff16(tiff + 2, bigEndian) != 42)
        return 1;
    const uint32_t directory = ReadTiff32(tiff + 4, bigEndian);
    if (directory > tiffSize - 2)
        return 1;
    const uint32_t entries = ReadTiff16(tiff + directory, bigEndian);
    for (uint32_t index = 0; index < entries; ++index) {
        const uint64_t entry = directory + 2 + static_cast<uint64_t>(index) * 12;
        if (entry + 12 > tiffSize)
            return 1;
        const uint8_t* field = tiff + entry;
        if (ReadTiff16(field, bigEndian) != 0x0112)
            continue;
        // Type 3 is SHORT; one value, held in the first two bytes of the value field.
        if (ReadTiff16(field + 2, bigEndian) != 3 || ReadTiff32(field + 4, bigEndian) != 1)
            return 1;
        const uint32_t orientation = ReadTiff16(field + 8, bigEndian);
        return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    }
    return 1;
}

// The picture as it is meant to be seen: the EXIF orientations 2 to 8 mirror, turn or both. Each pixel
// (x, y) of the result comes from a pixel of the stored picture.
std::unique_ptr<CPixelImage> Upright(std::unique_ptr<CPixelImage> stored, int orientation)
{
    if (orientation == 1)
        return stored;
    const int32_t width = stored->width;
    const int32_t height = stored->height;
    const bool turned = orientation >= 5;
    auto upright = std::make_unique<CPixelImage>(turned ? height : width, turned ? width : height, stored->type, false);
    if (upright->pixels == nullptr)
        return nullptr;
    // 2 mirrored left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the main
    // diagonal, 6 to be turned a quarter clockwise, 7 mirrored along the other diagonal, 8 to be turned a
    // quarter anticlockwise: 5 to 8 swap the axes, then a side may be mirrored.
    const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    const size_t bytes = stored->type == Gray ? 1 : 3;
    for (int32_t y = 0; y < upright->height; ++y) {
        for (int32_t x = 0; x < upright->width; ++x) {
            const int32_t u = turned ? y : x;
            const int32_t v = turned ? x : y;
            const int32_t sx = mirrorX ? width - 1 - u : u;
            const int32_t sy = mirrorY ? height - 1 - v : v;
            std::memcpy(upright->pixels + (static_cast<size_t>(y) * upright->width + x) * bytes,
                        stored->pixels + (static_cast<size_t>(sy) * width + sx) * bytes, bytes);
        }
    }
    return upright;
}

bool DecodeJpeg(FILE* file, int64_t maxPixels, JpegErrorState& error, CPixelImage*& result, int& orientation)
{
    orientation = 1;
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
    // APP1 holds the EXIF block, at most 65,533 bytes.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && orientation == 1)
            orientation = ExifOrientation(marker->data, marker->data_length);
    }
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
    if (SizeRefused(info, maxPixels, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    picture = new CPixelImage(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
                              grey ? Gray : Rgb, false);
    if (picture->pixels == nullptr) {
        std::snprintf(error.message, sizeof error.message, "out of memory");
        delete picture;
        jpeg_destroy_decompress(&info);
        return false;
    }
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

}  // namespace

std::unique_ptr<CPixelImage> ReadJpegPicture(const std::string& path, int64_t maxPixels, std::string& reason)
{
    ImageFileFailure failure;
    FILE* file = OpenRegularFile(path.c_str(), &failure);
    if (file == nullptr) {
        reason = OpenFailureReason(failure);
        return nullptr;
    }
    JpegErrorState error = {};
    CPixelImage* picture = nullptr;
    int orientation = 1;
    const bool decoded = DecodeJpeg(file, maxPixels, error, picture, orientation);
    std::fclose(file);
    if (!decoded) {
        reason = std::string("not a readable JPEG picture: ") + error.message;
        return nullptr;
    }
    std::unique_ptr<CPixelImage> upright = Upright(std::unique_ptr<CPixelImage>(picture), orientation);
    if (!upright) {
        reason = "not enough memory to turn the picture upright";
        return nullptr;
    }
    return ToRgb(std::move(upright));
}
