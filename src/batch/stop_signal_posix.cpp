// The stop signals on POSIX systems; stop_signal_win32.cpp holds the console control events of Windows.
#include "batch/stop_signal.h"

#include "batch/atomic_file.h"

volatile std::sig_atomic_t batchStopSignal = 0;

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int signal)
{
    if (batchStopSignal == 0) {
        batchStopSignal = signal;
        return;
    }
    // Only async-signal-safe calls: unlink, sigaction, raise. The signal is blocked in its handler, so
    // the process ends by it once the handler returns.
    RemoveUnfinishedFile();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

void InstallStopSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    // Restarted system calls keep an output being written from failing half-way.
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

void IgnoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
