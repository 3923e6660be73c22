// The batch tool's system calls on Windows, through the wide-character API with UTF-8 paths;
// platform_posix.cpp holds the POSIX forms.
//  [X] arguments from the wide command line
//  [X] files opened, created, looked at, listed, renamed and removed by their wide names
//  [X] atomic replace (MoveFileExW, written through) and a flush to the disk (FlushFileBuffers)
//  [X] file identity (volume serial number and file index)
//  [X] the console: whether it takes the erase-line escape, and its width
//  [ ] messages on a console are UTF-8 bytes; a console in another code page shows non-ASCII names wrong
#include "batch/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Sets errno from the last Win32 error, for the common causes; anything else reads as an I/O error.
void SetErrnoFromLastError()
{
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_WRITE_PROTECT:
            errno = EROFS;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            errno = ENOMEM;
            break;
        default:
            errno = EIO;
            break;
    }
}

// UTF-8 to UTF-16; false (errno EILSEQ) when text is not valid UTF-8.
bool Widen(const std::string& text, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        errno = EILSEQ;
        return false;
    }
    wide.resize(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return true;
}

std::string Narrow(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return "";
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

// A handle for looking at what path names (files and folders alike, links followed); it reads nothing.
HANDLE OpenForQuery(const std::string& path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        SetErrnoFromLastError();
    return handle;
}

HANDLE HandleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The console's output mode before the erase-line escape was switched on, put back at exit.
HANDLE changedConsole = nullptr;
DWORD originalConsoleMode = 0;

void RestoreConsoleMode()
{
    SetConsoleMode(changedConsole, originalConsoleMode);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

size_t LastPathSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

std::FILE* OpenPath(const std::string& path, const char* mode)
{
    std::wstring widePath;
    std::wstring wideMode;
    if (!Widen(path, widePath) || !Widen(mode, wideMode))
        return nullptr;
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

PathKind KindOfPath(const std::string& path)
{
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE)
        return PathKind::Missing;
    PathKind kind = PathKind::Other;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information))
        kind =
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::RegularFile;
    CloseHandle(handle);
    return kind;
}

bool NameExists(const std::string& path)
{
    std::wstring wide;
    return Widen(path, wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

PathKind KindOfName(const std::string& path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return PathKind::Missing;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        return PathKind::Missing;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return PathKind::Other;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return PathKind::Folder;
    return PathKind::RegularFile;
}

std::vector<std::string> NamesInFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::wstring wide;
    if (!Widen(folder + "/*", wide))
        return names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool IdentifyFile(const std::string& path, FileIdentity& identity)
{
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    if (known) {
        identity.volume = information.dwVolumeSerialNumber;
        identity.file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    } else {
        SetErrnoFromLastError();
    }
    CloseHandle(handle);
    return known;
}

bool MakeFolder(const std::string& path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return false;
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    SetErrnoFromLastError();
    return false;
}

std::FILE* CreateFileNextTo(const std::string& path, std::string& createdPath, void (*naming)(const std::string& name))
{
    static uint64_t counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Six base-36 digits from the process, the time and a count: unique within the process, unlikely
        // to meet another's, and a name that exists is passed over.
        uint64_t mix = (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^ static_cast<uint64_t>(now.QuadPart) ^
                       (++counter * 0x9E3779B97F4A7C15u);
        mix ^= mix >> 29;
        std::string name = path + ".tmp-";
        for (int digit = 0; digit < 6; ++digit, mix /= 36)
            name += "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
        std::wstring wide;
        if (!Widen(name, wide))
            return nullptr;
        if (naming != nullptr)
            naming(name);
        const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            SetErrnoFromLastError();
            return nullptr;
        }
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            DeleteFileW(wide.c_str());
            errno = EMFILE;
            return nullptr;
        }
        std::FILE* file = _fdopen(descriptor, "wb");
        if (file == nullptr) {
            const int error = errno;
            _close(descriptor);
            DeleteFileW(wide.c_str());
            errno = error;
            return nullptr;
        }
        createdPath = name;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

bool FlushToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
    if (FlushFileBuffers(HandleOf(file)))
        return true;
    SetErrnoFromLastError();
    return false;
}

bool MoveIntoPlace(const std::string& from, const std::string& to)
{
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!Widen(from, wideFrom) || !Widen(to, wideTo))
        return false;
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    SetErrnoFromLastError();
    return false;
}

bool RemoveFile(const std::string& path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return false;
    if (DeleteFileW(wide.c_str()))
        return true;
    SetErrnoFromLastError();
    return false;
}

void RemoveFileInHandler(const char* path)
{
    std::wstring wide;
    if (Widen(path, wide))
        DeleteFileW(wide.c_str());
}

bool IsTerminal(std::FILE* stream)
{
    const HANDLE console = HandleOf(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        return true;
    // A console before Windows 10 shows the escape as text: the plain lines are used there instead.
    if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    if (changedConsole == nullptr) {
        changedConsole = console;
        originalConsoleMode = mode;
        std::atexit(RestoreConsoleMode);
    }
    return true;
}

int TerminalColumns(std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!GetConsoleScreenBufferInfo(HandleOf(stream), &information))
        return 0;
    return information.srWindow.Right - information.srWindow.Left + 1;
}
