// JPEG pictures through libjpeg-turbo; read only.

#include "batch/picture_formats.h"

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <csetjmp>
#include <cstdio>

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

// Warnings (level -1) and trace messages are not printed. A file that ends before its last scan is only
// a warning to the decoder, which fills the rest with grey; here it is an error, as the library's own
// converter treats it, since the picture would otherwise be fitted to grey it does not hold.
void JpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        JpegError(info);
}

bool DecodeJpeg(FILE* file, int64_t maxPixels, JpegErrorState& error, CPixelImage*& result)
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
    const std::string problem = PictureSizeProblem(info.image_width, info.image_height, maxPixels);
    if (!problem.empty()) {
        std::snprintf(error.message, sizeof error.message, "%s", problem.c_str());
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
    const bool decoded = DecodeJpeg(file, maxPixels, error, picture);
    std::fclose(file);
    if (!decoded) {
        reason = std::string("not a readable JPEG picture: ") + error.message;
        return nullptr;
    }
    return ToRgb(std::unique_ptr<CPixelImage>(picture));
}
