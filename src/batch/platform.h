#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the batch tool asks of the operating system about files, the console and its arguments, in one
// place: platform_posix.cpp holds the POSIX forms, platform_win32.cpp the Win32 ones (the Windows build),
// and the rest of the tool includes no system header. Paths are UTF-8 on both; on Windows every file is
// opened, created, looked at and renamed through the wide-character calls, so names of any script work.
// A call that fails sets errno, so that every reason is worded the same way with std::strerror.

// The arguments as UTF-8, the program's name first: argv itself on POSIX; on Windows the wide command
// line converted, since argv holds the ANSI code page there, which cannot spell every name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The position of the last folder separator in path ('/', on Windows also '\\'); npos when none.
size_t LastPathSeparator(const std::string& path);

// std::fopen of a UTF-8 path.
std::FILE* OpenPath(const std::string& path, const char* mode);

enum class PathKind {
    Missing,  // or cannot be looked at; errno says which
    RegularFile,
    Folder,
    Other,  // a device, a pipe, a socket
};

// What path names, links followed.
PathKind KindOfPath(const std::string& path);

// True when anything has this name, a link that leads nowhere included.
bool NameExists(const std::string& path);

// What the name itself is, a link not followed: a symbolic link is Other.
PathKind KindOfName(const std::string& path);

// The names in folder, without "." and ".."; none when it cannot be read.
std::vector<std::string> NamesInFolder(const std::string& folder);

// Tells two names of one file from two files: the device and inode numbers, or on Windows the volume's
// serial number and the file index.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// False (errno set) when path cannot be looked at.
bool IdentifyFile(const std::string& path, FileIdentity& identity);

// Creates the folder; false with errno set (EEXIST when something of that name is there).
bool MakeFolder(const std::string& path);

// Creates a new, empty file next to path, named path + ".tmp-" and six characters, open for writing in
// binary, and returns it with its name; null (errno set) when none can be made. naming, when given, is
// called with each name just before a file of that name is created, so that the caller can know of the
// file (for a signal handler that removes it) from the moment it exists. The finished
// file gets the permissions of any new file (the umask applied), not the private ones of a temporary
// file.
std::FILE* CreateFileNextTo(const std::string& path, std::string& createdPath,
                            void (*naming)(const std::string& name) = nullptr);

// Flushes the stream and then the system's buffers of its file to the disk.
bool FlushToDisk(std::FILE* file);

// Puts the file from in place of to in one step, replacing what to named (on Windows, the move is
// written through to the disk before the call returns).
bool MoveIntoPlace(const std::string& from, const std::string& to);

bool RemoveFile(const std::string& path);

// Removes a file from a signal handler: only async-signal-safe calls on POSIX. (On Windows a console
// event's handler runs on a thread of its own.)
void RemoveFileInHandler(const char* path);

// True when stream is a terminal (on Windows a console) that shows a line redrawn in place with the
// carriage return and the erase-line escape.
bool IsTerminal(std::FILE* stream);

// The width of that terminal in columns; 0 when unknown.
int TerminalColumns(std::FILE* stream);
