#include "batch/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

constexpr char kTemporarySuffix[] = ".tmp-XXXXXX";
constexpr size_t kTemporarySuffixLength = sizeof kTemporarySuffix - 1;

// The temporary file being written, for RemoveUnfinishedFile in a signal handler: the name is complete
// before the flag is set, and the flag is cleared before the file is renamed or removed.
char unfinishedPath[4096];
volatile std::sig_atomic_t unfinishedSet = 0;

void NoteUnfinished(const std::string& path)
{
    if (path.size() >= sizeof unfinishedPath)
        return;
    std::memcpy(unfinishedPath, path.c_str(), path.size() + 1);
    unfinishedSet = 1;
}

std::string ErrnoText()
{
    return std::strerror(errno);
}

// A temporary name next to path, created exclusively; the descriptor is returned open.
int CreateTemporaryNextTo(const std::string& path, std::string& temporaryPath)
{
    std::vector<char> name(path.begin(), path.end());
    name.insert(name.end(), kTemporarySuffix, kTemporarySuffix + sizeof kTemporarySuffix);
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0)
        temporaryPath.assign(name.data());
    return descriptor;
}

}  // namespace

void RemoveUnfinishedFile()
{
    if (unfinishedSet != 0)
        unlink(unfinishedPath);
}

std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder,
                                                   const std::function<bool(const std::string&)>& isOutput)
{
    std::vector<std::string> removed;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return removed;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.size() <= kTemporarySuffixLength ||
            name.compare(name.size() - kTemporarySuffixLength, 5, kTemporarySuffix, 5) != 0 ||
            !isOutput(name.substr(0, name.size() - kTemporarySuffixLength)))
            continue;
        const std::string stale = folder + "/" + name;
        struct stat status;
        if (lstat(stale.c_str(), &status) == 0 && S_ISREG(status.st_mode) && unlink(stale.c_str()) == 0)
            removed.push_back(stale);
    }
    closedir(directory);
    return removed;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                         std::string& reason)
{
    std::string temporaryPath;
    const int descriptor = CreateTemporaryNextTo(path, temporaryPath);
    if (descriptor < 0) {
        reason = "cannot create a file in " + FolderOf(path) + ": " + ErrnoText();
        return false;
    }
    NoteUnfinished(temporaryPath);
    // mkstemp makes the file private to its owner; a finished output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);

    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        reason = ErrnoText();
        unfinishedSet = 0;
        close(descriptor);
        unlink(temporaryPath.c_str());
        return false;
    }
    bool written = write(file, reason);
    if (written && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        reason = "cannot write: " + ErrnoText();
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        reason = "cannot write: " + ErrnoText();
        written = false;
    }
    unfinishedSet = 0;
    if (written && std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        reason = "cannot rename the finished file into place: " + ErrnoText();
        written = false;
    }
    if (!written) {
        if (reason.empty())
            reason = "cannot write";
        unlink(temporaryPath.c_str());
    }
    return written;
}

bool WriteBytesAtomically(const std::string& path, const std::string& bytes, std::string& reason)
{
    return WriteFileAtomically(
        path,
        [&bytes](FILE* file, std::string& why) {
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                why = "cannot write: " + ErrnoText();
                return false;
            }
            return true;
        },
        reason);
}

bool CanWriteInFolder(const std::string& folder, std::string& reason)
{
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) {
        reason = "folder " + folder + ": " + ErrnoText();
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        reason = folder + " is not a folder";
        return false;
    }
    std::string probePath;
    const int descriptor = CreateTemporaryNextTo(folder + "/.velquin-batch-probe", probePath);
    if (descriptor < 0) {
        reason = "cannot write in folder " + folder + ": " + ErrnoText();
        return false;
    }
    close(descriptor);
    unlink(probePath.c_str());
    return true;
}
