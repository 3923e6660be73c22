#pragma once

#include <cstdint>
#include <cstdio>

// The batch tool's progress report on standard error: on a terminal one line redrawn four times a
// second; otherwise a plain line every five seconds; nothing when quiet. A final line follows the run
// unless quiet.

enum class ProgressMode {
    Quiet,
    Terminal,
    Lines,
};

// Terminal when the stream is one, else Lines.
ProgressMode ProgressModeFor(FILE* stream);

struct ProgressFigures {
    int64_t iteration = 0;          // the run's count
    int64_t iterationsThisRun = 0;  // since this process started on the picture
    double seconds = 0;             // elapsed in this run
    double error = 0;               // the status text's error figure
    int64_t bestScore = 0;
    double fraction = -1;  // of the bound reached, 0 .. 1; below 0 when no bound is given
};

class CProgressReport {
public:
    CProgressReport(FILE* stream, ProgressMode mode);

    // Seconds between two reports; 0 for quiet.
    double Period() const;

    // Prints a report now: redraws the line on a terminal, or prints a plain line.
    void Report(const ProgressFigures& figures);

    // Ends the report with one plain line (on a terminal it replaces the redrawn one).
    void Finish(const ProgressFigures& figures, const char* how);

private:
    FILE* stream;
    ProgressMode mode;
    bool lineOpen = false;
};
