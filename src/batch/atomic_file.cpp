/*
 * Replaces files by writing a temporary neighbour first and renaming it over the target once it is
 * complete. WriteFileAtomically drives the steps and takes the content from a callback;
 * WriteBytesAtomically supplies one for a string in memory. The path being written is shared
 * through a static buffer and flag, so one write at a time can be noted. Leftovers of an
 * interrupted run are recognised by their suffix and removed by RemoveStaleTemporaryFiles.
 */
#include "batch/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "batch/platform.h"

namespace {

// What CreateFileNextTo appends to a name: ".tmp-" and six characters.
constexpr char kTemporaryMark[] = ".tmp-";
// sizeof counts the terminating zero, so the mark is 5 characters long and the whole suffix 11.
constexpr size_t kTemporaryMarkLength = sizeof kTemporaryMark - 1;
constexpr size_t kTemporarySuffixLength = kTemporaryMarkLength + 6;

// The temporary file being written, for RemoveUnfinishedFile in a signal handler, which may run on any
// thread. Noted before the file is created and cleared only once it is renamed or removed, so that there
// is no moment when the file exists unnoted; removing a name not yet created, or already renamed, does
// nothing. The flag is lock-free, and its release and acquire order the name's bytes.
char unfinishedPath[4096];
std::atomic<bool> unfinishedSet{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteUnfinished(const std::string& path)
{
    unfinishedSet.store(false, std::memory_order_relaxed);
    // The terminating zero must fit too, so 4095 bytes is the longest path noted; for a longer one
    // the flag stays false.
    if (path.size() >= sizeof unfinishedPath)
        return;
    std::memcpy(unfinishedPath, path.c_str(), path.size() + 1);
    unfinishedSet.store(true, std::memory_order_release);
}

std::string ErrnoText()
{
    return std::strerror(errno);
}

}  // namespace

void RemoveUnfinishedFile()
{
    if (unfinishedSet.load(std::memory_order_acquire))
        RemoveFileInHandler(unfinishedPath);
}

std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder,
                                                   const std::function<bool(const std::string&)>& isOutput)
{
    std::vector<std::string> removed;
    for (const std::string& name : NamesInFolder(folder)) {
        // With "a.bmp.tmp-Ab12Cd", 16 characters, the mark is looked for at position 5 and
        // isOutput is asked about "a.bmp". A name that is nothing but a suffix has no output name
        // and is skipped.
        if (name.size() <= kTemporarySuffixLength ||
            name.compare(name.size() - kTemporarySuffixLength, kTemporaryMarkLength, kTemporaryMark) != 0 ||
            !isOutput(name.substr(0, name.size() - kTemporarySuffixLength)))
            continue;
        const std::string stale = folder + "/" + name;
        if (KindOfName(stale) == PathKind::RegularFile && RemoveFile(stale))
            removed.push_back(stale);
    }
    return removed;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = LastPathSeparator(path);
    if (slash == std::string::npos)
        return ".";
    // For a path such as "/a.bmp" the part before the separator is empty, so the root is returned
    // instead.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = LastPathSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                         std::string& reason)
{
    std::string temporaryPath;
    FILE* file = CreateFileNextTo(path, temporaryPath, NoteUnfinished);
    if (file == nullptr) {
        unfinishedSet.store(false, std::memory_order_relaxed);
        reason = "cannot create a file in " + FolderOf(path) + ": " + ErrnoText();
        return false;
    }
    bool written = write(file, reason);
    // The data is flushed before the rename, so that the final name is not given to content still
    // waiting to be written.
    if (written && !FlushToDisk(file)) {
        reason = "cannot write: " + ErrnoText();
        written = false;
    }
    // The file is closed even after a failed write, but a close error is reported only if nothing
    // failed earlier, which keeps the first reason.
    if (std::fclose(file) != 0 && written) {
        reason = "cannot write: " + ErrnoText();
        written = false;
    }
    if (written && !MoveIntoPlace(temporaryPath, path)) {
        reason = "cannot rename the finished file into place: " + ErrnoText();
        written = false;
    }
    if (!written) {
        // The callback may return false without giving a reason; callers still get a text.
        if (reason.empty())
            reason = "cannot write";
        RemoveFile(temporaryPath);
    }
    unfinishedSet.store(false, std::memory_order_relaxed);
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

// Finds out by creating a real file and removing it again, so the answer comes from the file
// system itself.
bool CanWriteInFolder(const std::string& folder, std::string& reason)
{
    switch (KindOfPath(folder)) {
        case PathKind::Folder:
            break;
        case PathKind::Missing:
            reason = "folder " + folder + ": " + ErrnoText();
            return false;
        default:
            reason = folder + " is not a folder";
            return false;
    }
    std::string probePath;
    FILE* probe = CreateFileNextTo(folder + "/.velquin-batch-probe", probePath);
    if (probe == nullptr) {
        reason = "cannot write in folder " + folder + ": " + ErrnoText();
        return false;
    }
    std::fclose(probe);
    RemoveFile(probePath);
    return true;
}
