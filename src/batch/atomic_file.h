#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Every file the batch tool writes goes through here: the content is written to a temporary file in the
// destination's folder, flushed to the disk and renamed over the destination, so a reader never sees a
// half-written file and an interrupted or failed write leaves the old file (or none) in place.

// Calls write with the temporary file open for writing; write returns false (and may set reason) when it
// failed. Returns true when path now holds the complete content; otherwise reason says why, and the
// temporary file is gone.
bool WriteFileAtomically(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                         std::string& reason);

bool WriteBytesAtomically(const std::string& path, const std::string& bytes, std::string& reason);

// True when a file can be created in folder (tried with a temporary file that is removed at once); a
// permission check alone would pass for the superuser on a read-only file system.
bool CanWriteInFolder(const std::string& folder, std::string& reason);

// The folder part of path: "." when it names none.
std::string FolderOf(const std::string& path);
