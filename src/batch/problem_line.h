#pragma once

#include <string>

// The one form of every error line: "velquin-batch: FILE: REASON", or without the file when none is at
// fault, on standard error.
void PrintProblem(const std::string& file, const std::string& reason);
