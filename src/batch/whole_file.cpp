/*
 * Reads a regular file in chunks up to a size limit and words the reason when it cannot be opened
 * or read.
 */
#include "batch/whole_file.h"

#include <cstdio>
#include <cstring>

#include "image/regular_file.h"

std::string OpenFailureReason(const ImageFileFailure& failure)
{
    if (failure.problem == ImageFileProblem::NotRegularFile)
        return "not a regular file";
    return std::string("cannot open: ") + std::strerror(failure.openError);
}

bool ReadWholeFile(const std::string& path, size_t most, std::string& bytes, std::string& reason)
{
    ImageFileFailure failure;
    FILE* file = OpenRegularFile(path.c_str(), &failure);
    if (file == nullptr) {
        reason = OpenFailureReason(failure);
        return false;
    }
    bytes.clear();
    char chunk[65536];
    bool failed = false;
    while (bytes.size() <= most) {
        const size_t count = std::fread(chunk, 1, sizeof chunk, file);
        bytes.append(chunk, count);
        // A short read means the end or an error; ferror tells which, and must be asked before the
        // file is closed.
        if (count < sizeof chunk) {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::fclose(file);
    if (failed) {
        reason = "cannot read";
        return false;
    }
    // The last chunk can overshoot: with most at 100, a 65,536-byte read is trimmed to 101.
    if (bytes.size() > most + 1)
        bytes.resize(most + 1);
    return true;
}
