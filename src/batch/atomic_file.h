#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

// Removes the temporary file being written now, if any. Safe to call from a signal handler: a second
// signal that ends the process leaves no temporary file behind.
void RemoveUnfinishedFile();

// Removes the temporary files that writes left in folder when their process was killed: NAME.tmp-XXXXXX
// for every NAME that isOutput accepts. Returns their paths.
std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder,
                                                   const std::function<bool(const std::string&)>& isOutput);

// The folder part of path: "." when it names none.
std::string FolderOf(const std::string& path);

// The last part of path, after its folder.
std::string NameOf(const std::string& path);
