/*
 * Turns the command line into a BatchOptions, or ends with one printed reason, and turns options
 * back into a command line for a run that was stopped. ParseBatchOptions binds CLI11 options to
 * the fields, with validators that refuse a bad number during the parse. Texts that need a
 * conversion (size, method, frame step) are read after it, and the checks across options come
 * last, on the converted values. The remaining arguments are also stored word for word, and
 * ResumeCommand and RestCommand build on that copy, so they need options that ParseBatchOptions
 * has filled.
 */
#include "batch/batch_options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <CLI/CLI.hpp>

#include "batch/picture_files.h"
#include "batch/platform.h"
#include "batch/problem_line.h"

#ifndef VELQUIN_VERSION
#define VELQUIN_VERSION "unknown"
#endif

namespace {

// Number checks with the messages people write: "expected a number 0 or more, not -1", never the bounds
// of a type. Only decimal numbers are taken (no "0x10", no leading space), and neither infinity nor NaN.
bool IsDecimalText(const std::string& text)
{
    // A test of the characters, not of the number: "e", "+-" and "1e999" pass, so a caller must
    // still check that strtod took the whole text and that the result is finite. It is what keeps
    // out "inf", "nan", "0x10" and leading spaces, all of which strtod accepts.
    return !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
}

// "4,294,967,295": a bound as people write it.
std::string Grouped(uint64_t value)
{
    std::string digits = std::to_string(value);
    // Goes from the right, so that a comma put in does not move the places still to come:
    // 4294967295 has 10 digits and gets commas at 7, 4 and 1. The strict bound leaves "100"
    // without a leading comma.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// Named NONNEGATIVE as the library's own check, so that --help reads the same.
CLI::Validator NonNegative()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            const bool whole = !text.empty() && *end == '\0';
            if (IsDecimalText(text) && whole && std::isfinite(value) && value >= 0)
                return "";
            // Reached by texts that strtod reads in full but as no finite number, such as "inf",
            // "nan" or "1e999"; "5x" gets the general message below.
            if (whole && !std::isfinite(value))
                return "expected a finite number 0 or more, not " + text;
            return "expected a number 0 or more, not " + text;
        },
        "NONNEGATIVE");
}

// A whole number from low to high in decimal digits; one beyond the range, whatever its size or sign, is
// named as out of range with the range.
CLI::Validator WholeFromTo(uint64_t low, uint64_t high, const std::string& name)
{
    // CLI11 takes an empty result as accepted and other text as the error message. The bounds are
    // captured by value because the validator is called during the parse, after this function has
    // returned.
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            const std::string range = "a whole number from " + Grouped(low) + " to " + Grouped(high);
            const bool negative = !text.empty() && text[0] == '-';
            const std::string digits = negative ? text.substr(1) : text;
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                return "expected " + range + ", not " + text;
            // strtoull sets errno on overflow and leaves it alone on success, so an old ERANGE
            // would refuse a good number. For 99999999999999999999 it returns the largest value
            // and sets ERANGE.
            errno = 0;
            const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
            const bool inRange = !negative && errno != ERANGE && value >= low && value <= high;
            return inRange ? "" : text + " is out of range; expected " + range;
        },
        name);
}

CLI::Validator WholeFromTo(uint64_t low, uint64_t high)
{
    return WholeFromTo(low, high, std::to_string(low) + " to " + std::to_string(high));
}

// One side of WxH: 1 to 6 digits, no sign, not 0.
bool ParseSide(const std::string& text, int32_t& side)
{
    // Six digits bound the value to 999999, so the sum below cannot overflow int32_t. The test for
    // a leading 0 refuses "0" and "012" alike, which lets Contradiction read a width above 0 as a
    // given --size.
    if (text.empty() || text.size() > 6 || text[0] == '0')
        return false;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    side = value;
    return true;
}

bool ParseSize(const std::string& text, WorkingSizeRule& rule)
{
    // Splits at the first x: "256x192" gives 256 and 192, while in "256x192x3" the second side is
    // "192x3" and fails on its x. The rule is left as it was unless both sides are good.
    const size_t x = text.find('x');
    int32_t width = 0;
    int32_t height = 0;
    if (x == std::string::npos || !ParseSide(text.substr(0, x), width) || !ParseSide(text.substr(x + 1), height))
        return false;
    rule.width = width;
    rule.height = height;
    return true;
}

// --frame-every: seconds with an "s" ("2s", "0.5s") or a whole number of iterations ("1000").
bool ParseFrameEvery(const std::string& text, PictureOutputs& outputs)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    if (text.back() == 's') {
        const std::string number = text.substr(0, text.size() - 1);
        const double seconds = std::strtod(number.c_str(), &end);
        // Each test catches something the others let through: a lone "s" leaves no number although
        // strtod's end matches, "2ms" leaves end at the m, and "nans" reads as NaN, for which both
        // comparisons are false.
        if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(seconds) || seconds <= 0 ||
            seconds > 1e9)
            return false;
        outputs.frameEverySeconds = seconds;
        return true;
    }
    // Eighteen digits are at most 999,999,999,999,999,999, which fits a long long, so strtoll
    // cannot overflow and errno need not be read.
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long iterations = std::strtoll(text.c_str(), &end, 10);
    if (iterations <= 0)
        return false;
    outputs.frameEveryIterations = iterations;
    return true;
}

// What --render may not be given with.
std::string RenderContradiction(const BatchOptions& options)
{
    const PictureOutputs& outputs = options.outputs;
    if (!options.inputs.empty())
        return "--render draws a saved genome; give no picture with it";
    if (outputs.out.empty())
        return "--render needs --out, the picture it writes";
    // Walks the output table instead of naming the options, so an output added to the table is
    // refused here without a change.
    for (const OutputEntry& entry : kOutputTable)
        if (entry.member != &PictureOutputs::out && !(outputs.*entry.member).empty())
            return std::string("--render writes --out only, not ") + entry.option;
    if (!options.outDir.empty() || !options.resume.empty() || options.size.maxSide > 0)
        return "--render takes --out and --scale or --size only";
    if (options.size.width > 0 && outputs.scale > 1)
        return "--size and --scale contradict each other; give one";
    return "";
}

// The contradictions CLI11's own checks cannot express.
std::string Contradiction(const BatchOptions& options)
{
    const PictureOutputs& outputs = options.outputs;
    // Decided first, because a render must have no picture and a run must have at least one: the
    // test after it would refuse every good --render.
    if (!options.render.empty())
        return RenderContradiction(options);
    if (options.inputs.empty())
        return "no picture given (or --render GENOME.json to draw a saved genome); --help lists the options";
    if (options.size.width > 0 && options.size.maxSide > 0)
        return "--size and --max-side contradict each other; give one";
    if (options.circlesGiven && options.method == BatchMethod::Evolve)
        return "--circles applies to --method fit only: the evolution always has " + std::to_string(kCircleCount) +
               " circles";
    if (!options.resume.empty() && options.seedGiven)
        return "--seed and --resume contradict each other: a resumed run keeps its state's seed";
    if (outputs.checkpointSeconds > 0 && outputs.state.empty())
        return "--checkpoint needs --state";
    if ((outputs.frameEverySeconds > 0 || outputs.frameEveryIterations > 0) && outputs.frames.empty() &&
        outputs.gif.empty())
        return "--frame-every needs --frames or --gif";
    // With no output named the default ones apply, a picture among them, so --scale has something
    // to enlarge. It is refused when outputs are named but no picture is.
    if (outputs.scale > 1 && outputs.out.empty() && options.outDir.empty() && !NamesNoOutput(outputs))
        return "--scale needs --out or --out-dir";
    if (options.inputs.size() > 1) {
        const bool oneFile = !options.resume.empty() || !NamesNoOutput(outputs);
        if (oneFile)
            return OutputOptionList("--resume") + " name one picture's files; with several pictures use --out-dir";
        // In one folder the stem alone tells the pictures' files apart, so a repeated stem is
        // refused before the first run, and so is one picture given twice. insert reports a stem
        // already in the set with second false.
        std::set<std::string> stems;
        for (const std::string& input : options.inputs)
            if (!stems.insert(StemOf(input)).second)
                return "two pictures named " + StemOf(input) + " would write the same files in one folder";
    }
    return "";
}

// The arguments but the pictures, --seed, --resume and --state, for ResumeCommand. An option's value is
// the next argument unless given with "=".
void KeepOtherArguments(const CLI::App& app, int argc, char** argv, BatchOptions& options)
{
    options.program = argc > 0 ? argv[0] : "velquin-batch";
    options.otherArguments.clear();
    // Relies on a command line that CLI11 has accepted, so it is called after the parse. "cat.png
    // --seed 7 --iterations 500 --quiet" leaves "--iterations", "500" and "--quiet": the picture
    // does not begin with "--", and --seed takes its 7 out with it.
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument.rfind("--", 0) != 0)
            continue;  // a picture
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const CLI::Option* option = app.get_option_no_throw(name);
        // A flag such as --quiet expects no value, and with "=" the value is in the argument
        // already; in both cases the next argument must be looked at for itself.
        const bool takesValue = option != nullptr && option->get_expected_max() > 0 && equals == std::string::npos;
        const bool dropped = name == "--seed" || name == "--resume" || name == "--state";
        if (!dropped)
            options.otherArguments.push_back(argument);
        // The value is stepped over even for a dropped option. Left to the loop, it would be taken
        // for a picture, and a kept option would lose its value.
        if (takesValue && index + 1 < argc) {
            ++index;
            if (!dropped)
                options.otherArguments.push_back(argv[index]);
        }
    }
}

// Quoted for a POSIX shell where it holds anything but plain characters.
std::string ShellQuoted(const std::string& text)
{
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_-+=.,/:@%") == std::string::npos;
    if (plain)
        return text;
    // Inside single quotes a POSIX shell takes every character as it stands and has no escape, so
    // a quote in the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A GIF name for a continued run that names no existing file: "g.gif" gives "g-continued.gif", then
// "g-continued-2.gif" and so on; a name already continued counts on from its own stem.
std::string ContinuedGifName(const std::string& gif)
{
    // The name ends in ".gif" (any case): outputs are checked before a run starts.
    const size_t dot = gif.size() >= 4 ? gif.size() - 4 : gif.size();
    std::string stem = gif.substr(0, dot);
    const std::string extension = gif.substr(dot);
    // Cuts an ending this function made, so that names do not grow with each continuation:
    // "g-continued-2" has the rest "-2" and becomes "g". In "g-continued-x" the rest is no count,
    // so the stem stays whole and gives "g-continued-x-continued". The 10 is the length of
    // "-continued".
    const size_t mark = stem.rfind("-continued");
    if (mark != std::string::npos) {
        const std::string rest = stem.substr(mark + 10);
        if (rest.empty() ||
            (rest.size() > 1 && rest[0] == '-' && rest.find_first_not_of("0123456789", 1) == std::string::npos))
            stem.erase(mark);
    }
    // Takes the first free name, counting from 1 each time, so a gap left by a removed file is
    // filled. The name is free at this moment but not reserved, as no file is created.
    for (int count = 1;; ++count) {
        const std::string name = stem + "-continued" + (count == 1 ? "" : "-" + std::to_string(count)) + extension;
        if (KindOfPath(name) == PathKind::Missing)
            return name;
    }
}

}  // namespace

std::string ResumeCommand(const BatchOptions& options, const std::string& picture, const std::string& state,
                          std::string* note)
{
    std::string command = ShellQuoted(options.program) + " " + ShellQuoted(picture);
    // The continued run writes its GIF from its own frames only: it goes to a new file, so that the GIF of
    // the run so far is kept.
    std::vector<std::string> arguments = options.otherArguments;
    // Works on a copy, so options keep the command as given. After "--gif" the index moves on to
    // the value; for "--gif=g.gif" the prefix is cut off for the renaming and put back after it.
    for (size_t index = 0; index < arguments.size(); ++index) {
        std::string* gif = nullptr;
        std::string prefix;
        if (arguments[index] == "--gif" && index + 1 < arguments.size())
            gif = &arguments[++index];
        else if (arguments[index].rfind("--gif=", 0) == 0) {
            gif = &arguments[index];
            prefix = "--gif=";
        }
        if (gif == nullptr)
            continue;
        const std::string kept = gif->substr(prefix.size());
        const std::string continued = ContinuedGifName(kept);
        *gif = prefix + continued;
        if (note != nullptr)
            *note = kept + " keeps the run so far; the continued run writes its GIF to " + continued;
    }
    for (const std::string& argument : arguments)
        command += " " + ShellQuoted(argument);
    // The run wrote the default outputs; naming --state would stop the continued run writing them.
    if (options.outDir.empty() && NamesNoOutput(options.outputs)) {
        const PictureOutputs named = OutputsFor(options.outputs, "", picture);
        command += " --out " + ShellQuoted(named.out) + " --genome " + ShellQuoted(named.genome);
    }
    // One file serves both: the continued run reads it and then keeps its own state in it, so that
    // it can be interrupted and continued again. No --seed is added, as Contradiction refuses it
    // beside --resume.
    return command + " --resume " + ShellQuoted(state) + " --state " + ShellQuoted(state);
}

std::string RestCommand(const BatchOptions& options, const std::vector<std::string>& pictures)
{
    std::string command = ShellQuoted(options.program);
    for (const std::string& picture : pictures)
        command += " " + ShellQuoted(picture);
    for (const std::string& argument : options.otherArguments)
        command += " " + ShellQuoted(argument);
    // otherArguments lacks --seed, so a given one is put back from its parsed value.
    return options.seedGiven ? command + " --seed " + std::to_string(options.seed) : command;
}

ParseResult ParseBatchOptions(int argc, char** argv, BatchOptions& options)
{
    CLI::App app{
        "velquin-batch: approximates a picture with additive-colour circles, without a window.\n"
        "--method fit adds circles one at a time; --method evolve follows the window demo's engine exactly.\n"
        "One process works on one picture at a time."};
    app.name("velquin-batch");
    app.set_version_flag("--version", std::string("velquin-batch ") + VELQUIN_VERSION);

    // Like method and frameEvery, this text must outlive app.parse, since CLI11 writes through a
    // reference to it.
    std::string size;
    app.add_option("pictures", options.inputs,
                   "Pictures to approximate: " + ReadablePictureNames() + " (at least one, unless --render)");
    app.add_option("--seed", options.seed, "Seed of the random source (default: the current time, printed)")
        ->check(WholeFromTo(0, UINT32_MAX));
    std::string method = "fit";
    app.add_option("--method", method,
                   "fit: circles added one at a time, each the best found for what the picture lacks; evolve: the "
                   "window demo's evolution of 150 circles")
        ->capture_default_str()
        ->check(CLI::IsMember({"fit", "evolve"}));
    app.add_option("--circles", options.circles,
                   "With --method fit: at N circles stop adding and refit them in turn instead (default: no bound)")
        ->check(WholeFromTo(1, kMostStateCircles));
    app.add_option("--iterations", options.stop.iterations, "Stop after N iterations of this run (0: no bound)")
        ->capture_default_str()
        ->check(WholeFromTo(0, INT64_MAX, "NONNEGATIVE"));
    app.add_option("--seconds", options.stop.seconds, "Stop after S seconds of this run (0: no bound)")
        ->capture_default_str()
        ->check(NonNegative());
    // Unlike the other stop conditions, 0 is a real bound here: it asks for an exact match. A
    // negative value stands for no bound, and the check keeps it from being given.
    app.add_option(
           "--error", options.stop.error,
           "Stop when the error figure is at or below E (default: no bound): with --method fit the RMSE over R, "
           "G and B, with evolve the root of the best score per pixel")
        ->check(NonNegative());
    app.add_option("--stall", options.stop.stall, "Stop after N iterations without a new best (0: no bound)")
        ->capture_default_str()
        ->check(WholeFromTo(0, INT64_MAX, "NONNEGATIVE"));
    app.add_option("--size", size,
                   "Working size WxH (default: the picture halved, the longer side at most " +
                       std::to_string(kDefaultMostSide) + ")");
    app.add_option("--max-side", options.size.maxSide,
                   "Working size with the longer side N, in proportion (0: the picture halved, the longer side at "
                   "most " +
                       std::to_string(kDefaultMostSide) + ")")
        ->capture_default_str()
        ->check(WholeFromTo(0, INT32_MAX, "NONNEGATIVE"));
    for (const OutputEntry& entry : kOutputTable)
        app.add_option(entry.option, options.outputs.*entry.member, OutputHelp(entry));
    app.add_option("--scale", options.outputs.scale,
                   "Render --out K times larger, circle fields scaled (an approximation of a larger run)")
        ->capture_default_str()
        ->check(WholeFromTo(1, 64));
    app.add_option("--checkpoint", options.outputs.checkpointSeconds,
                   "Write --state every S seconds (0: only at the end)")
        ->capture_default_str()
        ->check(NonNegative());
    app.add_option("--max-pixels", options.size.maxPixels,
                   "Refuse pictures of more pixels than N, a guard against files that unpack to gigabytes")
        ->capture_default_str()
        ->check(WholeFromTo(1, INT32_MAX));
    std::string frameEvery;
    app.add_option("--frame-every", frameEvery,
                   "A frame for --frames and --gif every S seconds (\"2s\") or N iterations (\"1000\") "
                   "(default: every new best for --frames, every 0.25 s for --gif)");
    app.add_option("--render", options.render,
                   "Render a saved genome (JSON) into --out without a run: at its working size, --scale K times "
                   "larger or at --size WxH in its proportion");
    app.add_option("--resume", options.resume, "Continue the run saved in this state file");
    app.add_option("--out-dir", options.outDir, OutDirHelp());
    app.add_option("--threads", options.threads,
                   "Threads, 1 to 64: of the fitting method's search (default: every usable core), or of the "
                   "evolution's evaluation (default: VELQUIN_THREADS when set, else one per 4096 working pixels, at "
                   "most 16 and the usable cores less one); give 1 to each of several runs side by side")
        ->check(WholeFromTo(1, 64));
    app.add_flag("--quiet", options.quiet, "Print nothing but errors");

    try {
        // CLI11 reports --help and --version by exceptions that derive from ParseError, so their
        // handlers have to stand before the one for errors; otherwise asking for help would end as
        // a failure.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return ParseResult::ExitSuccess;
    } catch (const CLI::CallForVersion&) {
        std::printf("velquin-batch %s\n", VELQUIN_VERSION);
        return ParseResult::ExitSuccess;
    } catch (const CLI::ParseError& error) {
        PrintProblem("", error.what());
        return ParseResult::ExitFailure;
    }
    // The count tells "--seed 0" from no --seed, which the value alone cannot, as both leave 0.
    options.seedGiven = app.count("--seed") > 0;
    KeepOtherArguments(app, argc, argv, options);
    options.methodGiven = app.count("--method") > 0;
    options.method = method == "evolve" ? BatchMethod::Evolve : BatchMethod::Fit;
    options.circlesGiven = app.count("--circles") > 0;

    if (!size.empty() && !ParseSize(size, options.size)) {
        PrintProblem("", "--size " + size + ": expected WxH with two positive whole numbers, such as 256x192");
        return ParseResult::ExitFailure;
    }
    if (!frameEvery.empty() && !ParseFrameEvery(frameEvery, options.outputs)) {
        PrintProblem("", "--frame-every " + frameEvery +
                             ": expected seconds such as 2s or 0.5s, or a whole number of iterations such as 1000");
        return ParseResult::ExitFailure;
    }
    // Last, because it reads what the steps above have filled in: the width, the frame step and
    // the flags for given options. After a failure options may be partly filled and must not be
    // run.
    const std::string contradiction = Contradiction(options);
    if (!contradiction.empty()) {
        PrintProblem("", contradiction);
        return ParseResult::ExitFailure;
    }
    return ParseResult::Run;
}
