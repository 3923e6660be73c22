#include "image/regular_file.h"

#include <cerrno>

#if defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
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

// Opening a named pipe's client end does not wait on Windows, so the check can follow the open.
std::FILE* OpenRegularFile(const char* path, ImageFileFailure* failure)
{
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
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
