#pragma once

#include <cstddef>
#include <string>

#include "image/pixel_image.h"

// Why a file could not be opened as a regular file, for the reason line.
std::string OpenFailureReason(const ImageFileFailure& failure);

// Reads the regular file at path into bytes, but no more than most + 1 bytes: one byte more than the
// largest file accepted tells a longer file from a complete one, and the buffer grows only as the file's
// bytes come. A FIFO or a device is refused, since it would block the read or never end. False with
// reason on failure.
bool ReadWholeFile(const std::string& path, size_t most, std::string& bytes, std::string& reason);
