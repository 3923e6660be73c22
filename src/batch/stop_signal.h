#pragma once

#include <csignal>

// What ends a run early: the current iteration is finished and the outputs are written. On POSIX systems
// SIGINT, SIGTERM and SIGHUP (stop_signal_posix.cpp); on Windows the console's control events
// (stop_signal_win32.cpp): Ctrl-C as SIGINT, Ctrl-Break as SIGBREAK, and closing the console, logging off
// or shutting down as SIGTERM.

// Set by the handler to the signal's number; 0 until one comes.
extern volatile std::sig_atomic_t batchStopSignal;

// Installs the handler for SIGINT, SIGTERM and SIGHUP (a closed terminal ends the run as SIGTERM does), or
// the console's. A second Ctrl-C or signal while the outputs are written removes the file being written
// and ends the process by that signal.
void InstallStopSignalHandlers();

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file-size limit is a failed write with its
// reason rather than the end of the process and of its outputs. Windows has neither: there a write to a
// closed pipe fails on its own.
void IgnoreWriteSignals();
