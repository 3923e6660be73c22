/*
 * Writes one problem to standard error, dropping the file part when its name is empty.
 */
#include "batch/problem_line.h"

#include <cstdio>

void PrintProblem(const std::string& file, const std::string& reason)
{
    if (file.empty())
        std::fprintf(stderr, "velquin-batch: %s\n", reason.c_str());
    else
        std::fprintf(stderr, "velquin-batch: %s: %s\n", file.c_str(), reason.c_str());
}
