#include "batch/stop_signal.h"

volatile std::sig_atomic_t batchStopSignal = 0;

namespace {

void OnStopSignal(int signal)
{
    batchStopSignal = signal;
}

}  // namespace

void InstallStopSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls keep an output being written from failing half-way; a second signal
    // ends the process the usual way.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
