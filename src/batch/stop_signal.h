#pragma once

#include <csignal>

// The signals that end a run: the current iteration is finished and the outputs are written.

// Set by the handler to the signal's number; 0 until one comes.
extern volatile std::sig_atomic_t batchStopSignal;

// Installs the handler for SIGINT and SIGTERM.
void InstallStopSignalHandlers();
