#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The files the batch tool writes for one picture, and the one table of them that the command line,
// the checks and the naming under --out-dir read.

// Files written for one picture; an empty name is not written.
struct PictureOutputs {
    std::string out;         // the best rendering, scale times the working size
    std::string difference;  // |best rendering - target| at working size
    std::string frames;      // a folder: every new best (or each step's) as frame-<iteration>.png
    std::string genome;      // .json, or .txt for the listing lines
    std::string log;         // CSV: iteration, seconds, best score, error per new best; a resumed run
                             // keeps the lines of the run it continues
    std::string state;       // the whole state, at the end and every checkpointSeconds
    std::string gif;         // an animated GIF of the run
    int32_t scale = 1;
    double checkpointSeconds = 0;
    // --frame-every: a frame every so many seconds or iterations (both 0: every new best for --frames,
    // every kDefaultGifFrameSeconds for --gif).
    double frameEverySeconds = 0;
    int64_t frameEveryIterations = 0;
};

inline constexpr double kDefaultGifFrameSeconds = 0.25;

// What an output's name must be and what is written under it.
enum class OutputKind {
    Picture,    // a picture in the format its extension names (WritablePictureNames)
    Folder,     // a folder, created when missing, that files are written into
    Genome,     // .json, or .txt for the demo's listing
    Log,        // any name
    State,      // any name
    Animation,  // .gif
};

struct OutputEntry {
    const char* option;  // on the command line
    std::string PictureOutputs::*member;
    OutputKind kind;
    const char* outDirExtension;  // under --out-dir it is <out-dir>/<picture's stem><this>; null: not written there
    const char* help;             // for --help; a picture's formats are added
};

inline constexpr std::array<OutputEntry, 7> kOutputTable = {{
    {"--out", &PictureOutputs::out, OutputKind::Picture, ".png", "Best rendering"},
    {"--difference", &PictureOutputs::difference, OutputKind::Picture, nullptr,
     "Difference of the best rendering and the target"},
    {"--frames", &PictureOutputs::frames, OutputKind::Folder, nullptr,
     "Folder for every new best as frame-<iteration>.png (with --frame-every: the best of each step)"},
    {"--genome", &PictureOutputs::genome, OutputKind::Genome, ".json",
     "Best genome: JSON, or the demo's listing for .txt"},
    {"--log", &PictureOutputs::log, OutputKind::Log, nullptr,
     "CSV of every new best: iteration, seconds, best score, error (a resumed run continues it)"},
    {"--state", &PictureOutputs::state, OutputKind::State, nullptr,
     "Whole evolution state, written at the end and at checkpoints"},
    {"--gif", &PictureOutputs::gif, OutputKind::Animation, nullptr,
     "Animated GIF of the run: at most 100 frames spread over it, 10 a second, the last one held 2 s"},
}};

// The help text of an output's option.
std::string OutputHelp(const OutputEntry& entry);

// "--out, --difference, ... and --gif": every output option, for messages; last (when given) ends it.
std::string OutputOptionList(const std::string& last = "");

// "--out-dir" help: the names written there.
std::string OutDirHelp();

// True when given names no output at all.
bool NamesNoOutput(const PictureOutputs& given);

// What is written when no output and no --out-dir is named: <name>-circles.png and <name>-circles.json in
// the current folder.
inline constexpr const char* kDefaultOutputSuffix = "-circles";

// The outputs of one picture: those given, and under outDir (when not empty) the ones the table names
// there that were not given; with no output and no outDir, the default names in the current folder.
PictureOutputs OutputsFor(const PictureOutputs& given, const std::string& outDir, const std::string& input);

// Checks that every output can be written where it is named: known extensions, folders that exist (or,
// for folders, whose parent exists) and take a new file; that no two outputs, under --out-dir too, are
// one file, and none is an input picture or the state being resumed (resume, empty when none; --state
// may be that state); outDir is a folder that is created when missing. Files are compared by device and
// inode, so any spelling of a name or a link to it counts. Creates nothing. On failure prints one line
// naming the file and returns false.
bool CheckOutputsWritable(const PictureOutputs& outputs, const std::string& outDir,
                          const std::vector<std::string>& inputs, const std::string& resume);

// True for a name a frame is written under in the --frames folder: frame-<iteration>.png.
bool IsFrameName(const std::string& name);

// The file name without folder and extension: "in/cat.png" gives "cat".
std::string StemOf(const std::string& path);
