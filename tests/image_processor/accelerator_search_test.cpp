// Where the Windows binding looks for TVX.dll: the probe program runs in a process of its own with a
// chosen PATH and working directory, and its output shows whether the stand-in was bound before main.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/scratch_directory.h"

namespace {

// Comes before the probe's own line when the library was bound. RunProbe has already dropped
// carriage returns, so a plain LF matches.
constexpr const char* kLoaded = "info: loaded Tarvoni Performance Primitives (TVX)\n";
constexpr const char* kProbeLine = "difference 240\n";

struct ProbeRun {
    // An empty value never equals the expected 0, so a run that yields no exit status fails the
    // test just as a non-zero status does.
    std::optional<int> status;
    std::string output;  // line ends as LF
};

std::string WindowsPath(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The program and the folder are converted to backslashes here, but PATH is handed over as given,
// so callers convert its entries themselves.
ProbeRun RunProbe(const std::string& program, const std::string& path, const std::string& workingDirectory)
{
    test_support::ChildLaunch launch;
    launch.program = WindowsPath(program);
    launch.folder = WindowsPath(workingDirectory);
    launch.setVariables.emplace_back("PATH", path);
    test_support::CChildProcess probe(launch);
    ProbeRun run;
    run.status = probe.WaitForExit(std::chrono::seconds(60));
    run.output = probe.Output();
    std::erase(run.output, '\r');
    return run;
}

std::string SystemFolder()
{
    char buffer[MAX_PATH];
    // On success the returned length leaves out the terminating null, so it is the length of the
    // string. A failure returns 0 and gives an empty string.
    const UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
    return std::string(buffer, length);
}

class AcceleratorSearch : public testing::Test {
protected:
    // The folder of this program must not hold TVX.dll: the program's own folder is searched too,
    // so the rows that expect no binding would fail.
    const std::string probe = VELQUIN_ACCELERATOR_PROBE;
    const std::string library = VELQUIN_ACCELERATOR_DIRECTORY;
    // Part of every PATH used below, so the rows differ only in how they lead to the library.
    const std::string system = SystemFolder();
    test_support::ScratchDirectory elsewhere;  // a working directory without the library
};

TEST_F(AcceleratorSearch, FolderOnPathIsSearchedButNotTheWorkingDirectory)
{
    struct Case {
        const char* name;
        std::string path;
        std::string workingDirectory;
        bool bound;
    };
    // In the last row the relative entry really leads to the library: for a library folder a/b the
    // PATH entry is "b" and the working directory is a. Only the rule against relative entries can
    // keep it unbound.
    const Case cases[] = {
        {"library folder on PATH", system + ";" + WindowsPath(library), elsewhere.Path(), true},
        {"library folder on PATH with a trailing separator", WindowsPath(library) + "\\;" + system, elsewhere.Path(),
         true},
        {"quoted folder on PATH", system + ";\"" + WindowsPath(library) + "\"", elsewhere.Path(), true},
        {"neither", system, elsewhere.Path(), false},
        {"library in the working directory", system, library, false},
        {"working directory named on PATH as \".\"", system + ";.", library, false},
        {"relative PATH entry that leads to the library",
         system + ";" + std::filesystem::path(library).filename().string(),
         std::filesystem::path(library).parent_path().string(), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ProbeRun run = RunProbe(probe, row.path, row.workingDirectory);
        EXPECT_EQ(run.status, std::optional<int>(0));
        // The whole output is compared, so the binding line must come first when bound, and
        // nothing but the difference may appear otherwise.
        EXPECT_EQ(run.output, std::string(row.bound ? kLoaded : "") + kProbeLine);
    }
}

TEST_F(AcceleratorSearch, ProgramsOwnFolderIsSearched)
{
    test_support::ScratchDirectory folder;
    // Neither PATH nor the working directory leads to this fresh folder, so a binding can only
    // come from the place of the program itself.
    const std::filesystem::path copy = std::filesystem::path(folder.Path()) / "probe.exe";
    std::filesystem::copy_file(probe, copy);
    std::filesystem::copy_file(std::filesystem::path(library) / "TVX.dll",
                               std::filesystem::path(folder.Path()) / "TVX.dll");
    const ProbeRun run = RunProbe(copy.string(), system, elsewhere.Path());
    EXPECT_EQ(run.status, std::optional<int>(0));
    EXPECT_EQ(run.output, std::string(kLoaded) + kProbeLine);
}

}  // namespace
