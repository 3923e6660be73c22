// The batch tool's system calls on POSIX systems; platform_win32.cpp holds the Windows forms.
#include "batch/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

size_t LastPathSeparator(const std::string& path)
{
    return path.find_last_of('/');
}

std::FILE* OpenPath(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

namespace {

// A symbolic link has no test of its own: after lstat it falls through to Other, while stat has
// already followed it.
PathKind KindOf(const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return PathKind::RegularFile;
    if (S_ISDIR(status.st_mode))
        return PathKind::Folder;
    return PathKind::Other;
}

}  // namespace

PathKind KindOfPath(const std::string& path)
{
    struct stat status;
    // A link whose target is gone gives Missing here, though NameExists is true for it.
    return stat(path.c_str(), &status) == 0 ? KindOf(status) : PathKind::Missing;
}

bool NameExists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

PathKind KindOfName(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? KindOf(status) : PathKind::Missing;
}

std::vector<std::string> NamesInFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = readdir(directory)) {
        // Copied, because the next readdir may overwrite the entry. The names come in no
        // particular order.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(directory);
    return names;
}

bool IdentifyFile(const std::string& path, FileIdentity& identity)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    // Inode numbers are unique only within one device, so both are needed. Since stat follows
    // links, a link and its target compare equal.
    identity.volume = static_cast<uint64_t>(status.st_dev);
    identity.file = static_cast<uint64_t>(status.st_ino);
    return true;
}

bool MakeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0;
}

std::FILE* CreateFileNextTo(const std::string& path, std::string& createdPath, void (*naming)(const std::string& name))
{
    // As mkstemp names them, but named before the file exists, for naming.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    // sizeof counts the terminating zero too, 63 in all, so the last valid index is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".tmp-";
        for (int i = 0; i < 6; ++i)
            name += letters[pick(random)];
        if (naming != nullptr)
            naming(name);
        // Private until finished, as mkstemp makes it; then the permissions of any new file.
        const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes open fail with EEXIST when the name is taken, even by a link. Only that is
        // tried again with new letters; any other failure ends at once with open's errno.
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022
        // the file gets 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
        std::FILE* file = fdopen(descriptor, "wb");
        if (file == nullptr) {
            // close and unlink may change errno, so fdopen's value is kept for the caller. The
            // file is removed here because createdPath is set only on success.
            const int error = errno;
            close(descriptor);
            unlink(name.c_str());
            errno = error;
            return nullptr;
        }
        createdPath = name;
        return file;
    }
    // Reached only when all 100 names were taken.
    errno = EEXIST;
    return nullptr;
}

bool FlushToDisk(std::FILE* file)
{
    // The order matters: fsync sees only what fflush has already handed from the stream's buffer
    // to the system.
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool MoveIntoPlace(const std::string& from, const std::string& to)
{
    // rename cannot cross file systems; a file from CreateFileNextTo is in the target's own
    // folder.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

void RemoveFileInHandler(const char* path)
{
    // unlink may be called in a signal handler; building a std::string could allocate, hence the
    // plain pointer.
    unlink(path);
}

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream)
{
    struct winsize size = {};
    // Fails when the stream is no terminal. A terminal that does not know its width may itself
    // report 0, the same answer.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}
