#pragma once

#include <csignal>

// The signals that end a run: the current iteration is finished and the outputs are written.

// Set by the handler to the signal's number; 0 until one comes.
extern volatile std::sig_atomic_t batchStopSignal;

// Installs the handler for SIGINT, SIGTERM and SIGHUP (a closed terminal ends the run as SIGTERM does).
// A second one while the outputs are written removes the file being written and ends the process by
// that signal.
void InstallStopSignalHandlers();

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file-size limit is a failed write with its
// reason rather than the end of the process and of its outputs.
void IgnoreWriteSignals();
