#pragma once

// velquin-batch run as a child process by the tests: to its end, or on a pseudo-terminal (not in the
// Windows build). Paths are UTF-8 text in both builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/state_file.h"
#include "support/child_process.h"
#include "support/picture_files.h"
#include "support/poll_until.h"
#include "support/scratch_directory.h"

#ifndef VELQUIN_BATCH_EXECUTABLE
#error "VELQUIN_BATCH_EXECUTABLE must name the program under test"
#endif

namespace batch_test {

inline constexpr std::chrono::seconds kTimeout{120};

// A path from UTF-8 text; on Windows a plain std::string would be taken in the ANSI code page.
inline std::filesystem::path Utf8Path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream file(Utf8Path(path), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

struct Result {
    std::optional<int> status;
    std::string errors;
    std::string output;
};

// Runs the program in folder to its end, or for at most timeout.
inline Result RunBatch(const std::string& folder, const std::vector<std::string>& arguments,
                       std::chrono::seconds timeout = kTimeout)
{
    test_support::ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    launch.arguments = arguments;
    launch.folder = folder;
    test_support::CChildProcess child(launch);
    Result result;
    result.status = child.WaitForExit(timeout);
#ifdef _WIN32
    // The child's standard streams are in text mode: a pipe receives CR LF line ends.
    for (const char c : child.Errors())
        if (c != '\r')
            result.errors += c;
    for (const char c : child.Output())
        if (c != '\r')
            result.output += c;
#else
    result.errors = child.Errors();
    result.output = child.Output();
#endif
    return result;
}

// Polls until the child's standard error holds text; false on timeout or when it ended first.
inline bool WaitForErrors(test_support::CChildProcess& child, const std::string& text)
{
    test_support::PollUntil(
        [&] { return child.Errors().find(text) != std::string::npos || child.EndDescription() != "running"; }, kTimeout,
        std::chrono::milliseconds(5));
    return child.Errors().find(text) != std::string::npos;
}

// A picture with structure (the support library's pattern) as a 24-bit BMP.
inline std::string WritePicture(const test_support::ScratchDirectory& scratch, const std::string& name,
                                int32_t width = 48, int32_t height = 32)
{
    return scratch.Write(name, test_support::Encode(test_support::PatternBmp(width, height, 24, false)));
}

// Every file and folder under folder, relative to it with '/' between names, sorted. The names are cut
// from the listed paths, not looked up again: a file the child removes meanwhile must not stop the listing.
inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Utf8Path(folder))) {
        const std::u8string name = entry.path().lexically_relative(Utf8Path(folder)).generic_u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the program in folder and expects it refused before anything runs: exit status 1, one error line
// that starts with line, and the same files in folder as before.
inline void ExpectRefused(const std::string& folder, const std::vector<std::string>& arguments, const std::string& line,
                          const std::vector<std::string>& filesBefore)
{
    const Result result = RunBatch(folder, arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors.rfind(line, 0), 0u) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_EQ(FilesIn(folder), filesBefore);
}

inline BatchState ReadState(const std::string& path)
{
    BatchState state;
    std::string reason;
    EXPECT_TRUE(ReadStateFile(path, state, reason)) << path << ": " << reason;
    return state;
}

// One line of a --log file.
struct LogLine {
    int64_t iteration;
    double seconds;
    long long score;
};

inline std::vector<LogLine> ReadLog(const std::string& path)
{
    std::istringstream text(ReadWhole(path));
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "iteration,seconds,best_score,error");
    std::vector<LogLine> lines;
    while (std::getline(text, line)) {
        LogLine entry{};
        long long iteration = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%lld,%lf,%lld", &iteration, &entry.seconds, &entry.score), 3) << line;
        entry.iteration = iteration;
        lines.push_back(entry);
    }
    return lines;
}

// The last line of a text, without its newline.
inline std::string LastLine(const std::string& text)
{
    const size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

#ifndef _WIN32
// Runs the program in folder on a pseudo-terminal of columns x 24 to its end; returns its exit status
// (-1 when it did not end normally) and everything it wrote in text.
int RunOnTerminal(const std::string& folder, const std::vector<std::string>& arguments, int columns, std::string& text);
#endif

}  // namespace batch_test
