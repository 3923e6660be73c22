// The stop on Windows: the console's control events take the place of SIGINT and SIGTERM.
// stop_signal_posix.cpp holds the POSIX form.
#include "batch/stop_signal.h"

#include <windows.h>

#include "batch/atomic_file.h"

#include <cstdlib>

// Written by the handler's thread, which the system starts for each event, and read by the main thread
// after each iteration; a word-sized store, as with a signal.
volatile std::sig_atomic_t batchStopSignal = 0;

namespace {

// Set once main has returned, that is once every output is written.
HANDLE processEnding = nullptr;

void MarkProcessEnding()
{
    SetEvent(processEnding);
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // A second one ends the process at once (the default handler), as a second signal does, and
            // leaves no temporary file behind.
            if (batchStopSignal != 0) {
                RemoveUnfinishedFile();
                return FALSE;
            }
            batchStopSignal = event == CTRL_C_EVENT ? SIGINT : SIGBREAK;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process as soon as this returns (or after its grace time, 5 s for a
            // closed console), so the handler waits for the run to end and write its outputs.
            batchStopSignal = SIGTERM;
            WaitForSingleObject(processEnding, INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void InstallStopSignalHandlers()
{
    processEnding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atexit(MarkProcessEnding);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void IgnoreWriteSignals()
{}
