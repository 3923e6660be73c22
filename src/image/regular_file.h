#pragma once

#include <cstdio>

#include "image/pixel_image.h"

// Opens path for binary reading when it names a regular file. The file is opened without waiting (a FIFO
// without a writer would otherwise block the open, and one with a writer the reads) and checked on the
// descriptor that was opened, so what is checked is what is read. On failure returns null and, when
// failure is given, sets CannotOpen with the system's error number or NotRegularFile. On Windows the path
// is UTF-8 (a name that is not valid UTF-8 is taken in the ANSI code page).
std::FILE* OpenRegularFile(const char* path, ImageFileFailure* failure);
