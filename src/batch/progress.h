#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The batch tool's progress report on standard error: on a terminal one line redrawn four times a
// second, fitted to the terminal's width; otherwise a plain line every five seconds; nothing when quiet.
// A final line follows the run unless quiet.

enum class ProgressMode {
    Quiet,
    Terminal,
    Lines,
};

// Terminal when the stream is one, else Lines.
ProgressMode ProgressModeFor(FILE* stream);

// The error figure's worst value: the root of the mean squared sum of the three channels' differences,
// reached when every channel of every pixel is off by 255 in the same direction.
constexpr double kWorstError = 3 * 255;

struct ProgressFigures {
    int64_t iteration = 0;            // the run's count
    int64_t iterationsThisRun = 0;    // since this process started on the picture
    double seconds = 0;               // elapsed in this run
    double error = 0;                 // the error figure: the status text's, or a fit's RMSE over R, G and B
    double worstError = kWorstError;  // its worst value: 255 for a fit's RMSE
    int64_t bestScore = 0;
    double fraction = -1;  // of the bound reached, 0 .. 1; below 0 when no bound is given
};

// "12.34 (1.6% of worst)", or without "of worst" when short.
std::string FormatErrorFigure(double error, bool brief, double worstError = kWorstError);

// The redrawn line: as much as fits in columns - 1 characters (the last column is left free, so the
// line never wraps). Drops, as the width shrinks, the bar, then the words "of worst", then the rate.
std::string FormatTerminalLine(const ProgressFigures& figures, int columns);

// The plain line of the piped mode, with the share of the bound and the time left when a bound is given.
std::string FormatPlainLine(const ProgressFigures& figures);

// "iteration 2000, error 12.34 (1.6% of worst), 3712 it/s, 0:05" for the final line.
std::string FormatSummary(const ProgressFigures& figures);

class CProgressReport {
public:
    CProgressReport(FILE* stream, ProgressMode mode);

    // Seconds between two reports; 0 for quiet.
    double Period() const;

    // Prints a report now: redraws the line on a terminal, or prints a plain line. Once the stream cannot
    // be written (a closed pipe), nothing more is printed.
    void Report(const ProgressFigures& figures);

    // Ends the report with one plain line, "how: summary" and then tail (on a terminal it replaces the
    // redrawn one).
    void Finish(const ProgressFigures& figures, const char* how, const std::string& tail = "");

private:
    void StopWhenUnwritable();

    FILE* stream;
    ProgressMode mode;
    bool lineOpen = false;
};
