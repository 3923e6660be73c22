// Where the Windows binding looks for TVX.dll: the probe program runs in a process of its own with a
// chosen PATH and working directory, and its output shows whether the stand-in was bound before main.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

constexpr const char* kLoaded = "info: loaded Tarvoni Performance Primitives (TVX)\n";
constexpr const char* kProbeLine = "difference 240\n";

struct ProbeRun {
    DWORD status = 0xFFFFFFFF;
    std::string output;  // line ends as LF
};

std::string WindowsPath(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The calling process's environment with PATH replaced.
std::vector<char> EnvironmentWithPath(const std::string& path)
{
    std::vector<char> block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (_strnicmp(entry, "PATH=", 5) != 0)
            block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
    }
    FreeEnvironmentStringsA(strings);
    const std::string variable = "PATH=" + path;
    block.insert(block.end(), variable.c_str(), variable.c_str() + variable.size() + 1);
    block.push_back('\0');
    return block;
}

ProbeRun RunProbe(const std::string& program, const std::string& path, const std::string& workingDirectory)
{
    ProbeRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + WindowsPath(program) + "\"";
    std::vector<char> environment = EnvironmentWithPath(path);
    const std::string folder = WindowsPath(workingDirectory);
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                        folder.c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        char buffer[256];
        DWORD count = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0)
            run.output.append(buffer, count);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    std::erase(run.output, '\r');
    return run;
}

std::string SystemFolder()
{
    char buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
    return std::string(buffer, length);
}

class AcceleratorSearch : public testing::Test {
protected:
    const std::string probe = VELQUIN_ACCELERATOR_PROBE;
    const std::string library = VELQUIN_ACCELERATOR_DIRECTORY;
    const std::string system = SystemFolder();
    test_files::ScratchDirectory elsewhere;  // a working directory without the library
};

TEST_F(AcceleratorSearch, FolderOnPathIsSearchedButNotTheWorkingDirectory)
{
    struct Case {
        const char* name;
        std::string path;
        std::string workingDirectory;
        bool bound;
    };
    const Case cases[] = {
        {"library folder on PATH", system + ";" + WindowsPath(library), elsewhere.Path(), true},
        {"library folder on PATH with a trailing separator", WindowsPath(library) + "\\;" + system, elsewhere.Path(),
         true},
        {"quoted folder on PATH", system + ";\"" + WindowsPath(library) + "\"", elsewhere.Path(), true},
        {"neither", system, elsewhere.Path(), false},
        {"library in the working directory", system, library, false},
        {"working directory named on PATH as \".\"", system + ";.", library, false},
        {"relative PATH entry that leads to the library", system + ";" + std::filesystem::path(library).filename().string(),
         std::filesystem::path(library).parent_path().string(), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ProbeRun run = RunProbe(probe, row.path, row.workingDirectory);
        EXPECT_EQ(run.status, 0u);
        EXPECT_EQ(run.output, std::string(row.bound ? kLoaded : "") + kProbeLine);
    }
}

TEST_F(AcceleratorSearch, ProgramsOwnFolderIsSearched)
{
    test_files::ScratchDirectory folder;
    const std::filesystem::path copy = std::filesystem::path(folder.Path()) / "probe.exe";
    std::filesystem::copy_file(probe, copy);
    std::filesystem::copy_file(std::filesystem::path(library) / "TVX.dll", std::filesystem::path(folder.Path()) / "TVX.dll");
    const ProbeRun run = RunProbe(copy.string(), system, elsewhere.Path());
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.output, std::string(kLoaded) + kProbeLine);
}

}  // namespace
