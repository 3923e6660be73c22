/*
 * Maps a picture's file extension to the code that reads or writes that format. ReadPicture and
 * WritePicture look the extension up in two constant tables and hand the work to the entry's
 * function; the name checks and the format lists used in messages come from the same tables, so
 * they agree with what is supported. Failures come back as a null pointer or false, with the cause
 * in reason. Format readers can share the size check, the conversion to Rgb and the library
 * loading defined here, and format writers can share WriteAll.
 */
#include "batch/picture_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "batch/atomic_file.h"
#include "batch/picture_formats.h"
#include "batch/platform.h"
#include "image_processor/image_processor.h"

namespace {

// Every format read, by extension; name is what messages call it.
struct ReaderEntry {
    const char* extension;
    const char* name;
    PictureReader read;
};

// Lookup, and the list in messages, follow this table. Two extensions may share a name, as jpg and
// jpeg do; NameList then shows it once, giving "BMP, PGM, PPM, PNG or JPEG".
constexpr ReaderEntry kReaders[] = {
    {"bmp", "BMP", ReadBmpPicture}, {"pgm", "PGM", ReadPnmPicture},   {"ppm", "PPM", ReadPnmPicture},
    {"png", "PNG", ReadPngPicture}, {"jpg", "JPEG", ReadJpegPicture}, {"jpeg", "JPEG", ReadJpegPicture},
};

// Every format written, by extension; messages call it by the extension in capitals.
struct WriterEntry {
    const char* extension;
    PictureWriter write;
};

constexpr WriterEntry kWriters[] = {
    {"png", WritePngPicture},
    {"bmp", WriteBmpPicture},
    {"ppm", WritePpmPicture},
};

// The text after the last dot, in lower case, so "in/Cat.PNG" gives "png"; empty when there is no
// dot.
std::string LowerExtension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = LastPathSeparator(path);
    // A dot before the last separator belongs to a folder: "run.png/cat" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a UTF-8 name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// "A, B or C" of the names, each once, in their order.
std::string NameList(std::vector<std::string> names)
{
    std::vector<std::string> unique;
    for (std::string& name : names)
        if (std::find(unique.begin(), unique.end(), name) == unique.end())
            unique.push_back(std::move(name));
    std::string list;
    for (size_t i = 0; i < unique.size(); ++i) {
        if (i > 0)
            list += i + 1 == unique.size() ? " or " : ", ";
        list += unique[i];
    }
    return list;
}

// Points into the constant table, so the result stays valid and nobody frees it; null when the
// extension is not written.
const WriterEntry* WriterFor(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    for (const WriterEntry& entry : kWriters)
        if (extension == entry.extension)
            return &entry;
    return nullptr;
}

}  // namespace

std::string PictureSizeProblem(uint32_t width, uint32_t height, int64_t maxPixels)
{
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and be reported as
    // empty.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (pixels == 0)
        return size + " is empty";
    if (pixels > static_cast<uint64_t>(maxPixels))
        return size + " is more than the limit of " + std::to_string(maxPixels) + " (--max-pixels raises it)";
    // Three bytes per pixel must fit in an int32_t, whatever maxPixels allows: 715827882 pixels
    // pass, one more does not.
    if (pixels * 3 > INT32_MAX)
        return size + " is too large in colour";
    return "";
}

// Takes ownership: an Rgb picture is handed back as it is, any other is converted into a new one
// and then freed. The argument must not be null.
std::unique_ptr<CPixelImage> ToRgb(std::unique_ptr<CPixelImage> picture)
{
    if (picture->type == Rgb)
        return picture;
    auto colour = std::make_unique<CPixelImage>(picture->width, picture->height, Rgb, false);
    ImageProcessor::ConvertImage(picture.get(), colour.get(), false, nullptr);
    return colour;
}

std::unique_ptr<CPixelImage> ReadWithImageLibrary(const std::string& path,
                                                  bool (CPixelImage::*load)(const char*, ImageFileFailure*),
                                                  const char* notReadable, int64_t maxPixels, std::string& reason)
{
    auto picture = std::make_unique<CPixelImage>();
    ImageFileFailure failure;
    const bool loaded = ((*picture).*load)(path.c_str(), &failure);
    // A load that reports success but leaves no pixels or an empty size falls through to the
    // reasons below.
    if (loaded && picture->pixels != nullptr && picture->width > 0 && picture->height > 0) {
        reason = PictureSizeProblem(static_cast<uint32_t>(picture->width), static_cast<uint32_t>(picture->height),
                                    maxPixels);
        // The limit is applied after loading, as the size is taken from the loaded picture.
        return reason.empty() ? ToRgb(std::move(picture)) : nullptr;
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
    reason = notReadable;
    return nullptr;
}

bool WriteAll(FILE* file, const void* data, size_t size, std::string& reason)
{
    if (std::fwrite(data, 1, size, file) == size)
        return true;
    // errno is read straight after the short write, before another call can change it.
    reason = std::string("cannot write: ") + std::strerror(errno);
    return false;
}

bool HasExtension(const std::string& path, const char* lowerExtension)
{
    return LowerExtension(path) == lowerExtension;
}

const std::string& ReadablePictureNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string names = [] {
        std::vector<std::string> list;
        for (const ReaderEntry& entry : kReaders)
            list.emplace_back(entry.name);
        return NameList(list);
    }();
    return names;
}

const std::string& WritablePictureNames()
{
    static const std::string names = [] {
        std::vector<std::string> list;
        for (const WriterEntry& entry : kWriters) {
            std::string name = entry.extension;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            list.push_back(name);
        }
        return NameList(list);
    }();
    return names;
}

std::unique_ptr<CPixelImage> ReadPicture(const std::string& path, std::string& reason, int64_t maxPixels)
{
    const std::string extension = LowerExtension(path);
    for (const ReaderEntry& entry : kReaders)
        if (extension == entry.extension)
            return entry.read(path, maxPixels, reason);
    reason = "unknown picture type (" + ReadablePictureNames() + " are read)";
    return nullptr;
}

bool IsWritablePictureName(const std::string& path)
{
    return WriterFor(path) != nullptr;
}

bool WritePicture(const std::string& path, const CPixelImage& image, std::string& reason, PngCompression compression)
{
    const WriterEntry* writer = WriterFor(path);
    if (writer == nullptr) {
        reason = "unknown picture type (" + WritablePictureNames() + " are written)";
        return false;
    }
    // Checked before WriteFileAtomically is called, so a wrong image leaves the target untouched.
    if (image.type != Rgb || image.pixels == nullptr) {
        reason = "internal: only Rgb images are written";
        return false;
    }
    return WriteFileAtomically(
        path, [&](FILE* file, std::string& why) { return writer->write(file, image, compression, why); }, reason);
}
