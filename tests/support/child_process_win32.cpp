// The child-process runner on Windows: CreateProcess with pipes for standard output and error.
#include "support/child_process.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

// Windows variable names ignore case, so "Path=C:\bin" matches PATH. The '=' test keeps PATH from
// matching PATHEXT.
bool SameName(const std::string& entry, const std::string& name)
{
    return entry.size() > name.size() && _strnicmp(entry.c_str(), name.c_str(), name.size()) == 0 &&
           entry[name.size()] == '=';
}

// The test's environment with the launch's changes, as a block of NUL-ended NAME=value strings.
std::vector<char> ChildEnvironment(const ChildLaunch& launch)
{
    std::vector<char> block;
    const auto add = [&](const std::string& variable) {
        block.insert(block.end(), variable.begin(), variable.end());
        block.push_back('\0');
    };
    char* strings = GetEnvironmentStringsA();
    // The system's block is a run of NUL-ended strings closed by an empty one, so each step skips
    // the text and its NUL.
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string variable = entry;
        bool removed = false;
        for (const std::string& name : launch.unsetVariables)
            removed = removed || SameName(variable, name);
        // The inherited value is left out here because the new one is added after the loop;
        // otherwise the block would hold the name twice.
        for (const auto& setting : launch.setVariables)
            removed = removed || SameName(variable, setting.first);
        if (!removed)
            add(variable);
    }
    FreeEnvironmentStringsA(strings);
    for (const auto& [name, value] : launch.setVariables)
        add(name + "=" + value);
    // This extra NUL is the empty string that ends the block.
    block.push_back('\0');
    return block;
}

// Keeps an argument with spaces in one piece on the single command line that Windows passes to a
// program.
std::string Quoted(const std::string& argument)
{
    return "\"" + argument + "\"";
}

std::wstring Widened(const std::string& text)
{
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    // The first call only measures and the second fills the string. Because the size is passed
    // explicitly, no terminating NUL is counted or written.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Exit codes from 0xC0000000 on are the exception codes of a program that crashed.
bool EndedByException(int status)
{
    // As an int such a code is negative, so the comparison has to be made unsigned.
    return static_cast<DWORD>(status) >= 0xC0000000u;
}

void ReadAvailable(void* pipe, std::string& target)
{
    if (pipe == nullptr)
        return;
    for (;;) {
        DWORD available = 0;
        // ReadFile on an empty pipe would block while the child lives, so the pipe is peeked first
        // and no more than the available bytes are requested. A failed peek, as on a closed pipe,
        // also ends the pass.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return;
        char buffer[4096];
        DWORD count = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &count, nullptr) || count == 0)
            return;
        target.append(buffer, count);
    }
}

}  // namespace

void CChildProcess::Start(const ChildLaunch& launch)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outputWrite = nullptr;
    HANDLE errorWrite = nullptr;
    HANDLE outputEnd = nullptr;
    HANDLE errorEnd = nullptr;
    if (!CreatePipe(&outputEnd, &outputWrite, &inherit, 0))
        return;
    if (!CreatePipe(&errorEnd, &errorWrite, &inherit, 0)) {
        CloseHandle(outputEnd);
        CloseHandle(outputWrite);
        return;
    }
    // Both ends were created inheritable. The read ends are taken back so that the child does not
    // hold them and keep its own pipes open.
    SetHandleInformation(outputEnd, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errorEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorWrite;
    std::string commandLine = Quoted(launch.program);
    for (const std::string& argument : launch.arguments)
        commandLine += " " + Quoted(argument);
    // CreateProcessW may write into its command line, so it needs a modifiable buffer and not a
    // temporary's c_str().
    std::wstring wideCommandLine = Widened(commandLine);
    std::vector<char> environment = ChildEnvironment(launch);
    const std::wstring folder = Widened(launch.folder.string());
    PROCESS_INFORMATION started{};
    // Handle inheritance must be on for the three standard handles to reach the child. The
    // environment block is made of narrow strings, which is what CreateProcessW expects as long as
    // CREATE_UNICODE_ENVIRONMENT is not among the flags.
    const BOOL ok = CreateProcessW(Widened(launch.program).c_str(), wideCommandLine.data(), nullptr, nullptr, TRUE,
                                   launch.ownConsole ? CREATE_NO_WINDOW : 0, environment.data(),
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &started);
    // The parent's copies are closed whether or not the start succeeded; the pipes then break once
    // the child's side closes its ends.
    CloseHandle(outputWrite);
    CloseHandle(errorWrite);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with null.
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (!ok) {
        CloseHandle(outputEnd);
        CloseHandle(errorEnd);
        return;
    }
    CloseHandle(started.hThread);
    // The open process handle keeps the exit code readable and the process id from being reused
    // until the destructor closes it.
    process = started.hProcess;
    pid = static_cast<pid_t>(started.dwProcessId);
    outputRead = outputEnd;
    errorRead = errorEnd;
}

CChildProcess::~CChildProcess()
{
    if (process != nullptr) {
        if (!ended) {
            TerminateProcess(process, 1);
            // TerminateProcess returns before the process is gone, so the wait ensures it has
            // ended before the test goes on.
            WaitForSingleObject(process, INFINITE);
        }
        CloseHandle(process);
    }
    if (outputRead != nullptr)
        CloseHandle(outputRead);
    if (errorRead != nullptr)
        CloseHandle(errorRead);
}

// Harmless before a successful start, because ReadAvailable returns at once on a null pipe.
void CChildProcess::Drain()
{
    ReadAvailable(outputRead, output);
    ReadAvailable(errorRead, errors);
}

std::optional<int> CChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    if (process == nullptr)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended) {
        Drain();
        // The 10 ms wait also paces the loop, and it returns early when the child ends. Draining
        // before each wait keeps a child with much output from blocking on a full pipe.
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            ended = true;
            endStatus = static_cast<int>(code);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
    }
    Drain();
    // A crash gives no value, just as a timeout does; EndDescription tells the two apart.
    if (EndedByException(endStatus))
        return std::nullopt;
    return endStatus;
}

std::string CChildProcess::EndDescription() const
{
    if (process == nullptr)
        return "not started";
    if (!ended)
        return "running";
    if (EndedByException(endStatus)) {
        char code[32];
        // The code is printed as eight hexadecimal digits, so an access violation reads "exception
        // 0xC0000005".
        std::snprintf(code, sizeof code, "exception 0x%08lX", static_cast<unsigned long>(endStatus));
        return code;
    }
    return "exit status " + std::to_string(endStatus);
}

// Gives a figure only while `ended` is false: unlike the Linux version, nothing is saved when the
// child ends, so ask before WaitForExit sees the end. Windows counts in bytes, so no conversion is
// needed.
std::optional<uint64_t> CChildProcess::PeakResidentBytes() const
{
    if (process == nullptr || ended)
        return std::nullopt;
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return std::nullopt;
    return counters.PeakWorkingSetSize;
}

}  // namespace test_support
