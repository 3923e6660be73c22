#include "image/regular_file.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::FILE* Fail(ImageFileFailure* failure, ImageFileProblem problem, int error)
{
    if (failure != nullptr) {
        failure->problem = problem;
        failure->openError = error;
    }
    return nullptr;
}

}  // namespace

#if defined(_WIN32)

namespace {

// A path in UTF-8 is opened by its wide name, so that any name works; one that is not valid UTF-8 is
// taken in the ANSI code page, as the narrow calls take it.
std::FILE* OpenForReading(const char* path)
{
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0)
        return std::fopen(path, "rb");
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length);
    return _wfopen(wide.c_str(), L"rb");
}

}  // namespace

// Opening a named pipe's client end does not wait on Windows, so the check can follow the open.
std::FILE* OpenRegularFile(const char* path, ImageFileFailure* failure)
{
    errno = 0;
    std::FILE* file = OpenForReading(path);
    if (file == nullptr)
        return Fail(failure, ImageFileProblem::CannotOpen, errno);
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        return Fail(failure, ImageFileProblem::NotRegularFile, 0);
    }
    return file;
}

#else

std::FILE* OpenRegularFile(const char* path, ImageFileFailure* failure)
{
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return Fail(failure, ImageFileProblem::CannotOpen, errno);
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return Fail(failure, ImageFileProblem::CannotOpen, error);
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        return Fail(failure, ImageFileProblem::NotRegularFile, 0);
    }
    // Reads of a regular file never wait, so the non-blocking flag changes nothing from here on.
    std::FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        return Fail(failure, ImageFileProblem::CannotOpen, error);
    }
    return file;
}

#endif
