#include "batch/outputs.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "batch/atomic_file.h"
#include "batch/picture_files.h"
#include "batch/platform.h"
#include "batch/problem_line.h"

namespace {

bool IsFolder(const std::string& path)
{
    return KindOfPath(path) == PathKind::Folder;
}

// Why name cannot be an output of this kind, from its name alone; empty when it can.
std::string NameProblem(const OutputEntry& entry, const std::string& name)
{
    switch (entry.kind) {
        case OutputKind::Picture:
            if (!IsWritablePictureName(name))
                return "unknown picture type for an output (" + WritablePictureNames() + " are written)";
            break;
        case OutputKind::Genome:
            if (!HasExtension(name, "json") && !HasExtension(name, "txt"))
                return "a genome is written as .json or .txt";
            break;
        case OutputKind::Animation:
            if (!HasExtension(name, "gif"))
                return "an animation is written as .gif";
            break;
        case OutputKind::Folder:
        case OutputKind::Log:
        case OutputKind::State:
            break;
    }
    return "";
}

// A folder that is created when missing: its parent must take it, and no file may have its name.
bool CheckFolderWritable(const std::string& folder, const char* option)
{
    const PathKind kind = KindOfPath(folder);
    if (kind == PathKind::RegularFile || kind == PathKind::Other) {
        PrintProblem(folder, std::string("is a file; ") + option + " names a folder");
        return false;
    }
    std::string reason;
    const std::string where = IsFolder(folder) ? folder : FolderOf(folder);
    if (CanWriteInFolder(where, reason))
        return true;
    PrintProblem(folder, reason);
    return false;
}

// Which file a name means, whatever way it is written (relative, absolute, through a symbolic link or a
// second hard link): an existing file by its identity (device and inode, or volume and file index); a
// name that does not exist yet by its folder's identity and its last part; a name in a folder that does
// not exist by its text.
struct OutputIdentity {
    enum class Form { Existing, InFolder, Text } form = Form::Text;
    FileIdentity file;
    std::string name;

    bool operator==(const OutputIdentity&) const = default;
};

OutputIdentity IdentityOf(const std::string& path)
{
    OutputIdentity identity;
    if (IdentifyFile(path, identity.file)) {
        identity.form = OutputIdentity::Form::Existing;
        return identity;
    }
    const std::string last = NameOf(path);
    if (last != "." && last != ".." && IdentifyFile(FolderOf(path), identity.file)) {
        identity.form = OutputIdentity::Form::InFolder;
        identity.name = last;
        return identity;
    }
    identity.file = FileIdentity{};
    identity.name = path;
    return identity;
}

// A file an output would write, and the option that names it.
struct NamedFile {
    std::string name;
    std::string option;
    OutputIdentity identity;
};

// No output may write over an input picture, the state being resumed (but --state, which continues it
// in place) or another output; --frames may not be an output's file either. Compared as files, not as
// strings, and for every picture's names under --out-dir too.
bool CheckNoFileNamedTwice(const PictureOutputs& outputs, const std::string& outDir,
                           const std::vector<std::string>& inputs, const std::string& resume)
{
    std::vector<NamedFile> files;
    for (const OutputEntry& entry : kOutputTable) {
        const std::string& name = outputs.*entry.member;
        if (!name.empty())
            files.push_back({name, entry.option, IdentityOf(name)});
    }
    // The names each picture is given under --out-dir, or by default.
    for (const std::string& input : inputs) {
        const PictureOutputs named = OutputsFor(outputs, outDir, input);
        for (const OutputEntry& entry : kOutputTable) {
            if ((outputs.*entry.member).empty() && !(named.*entry.member).empty())
                files.push_back(
                    {named.*entry.member, outDir.empty() ? "default" : "--out-dir", IdentityOf(named.*entry.member)});
        }
    }
    // A file is written next to its name and renamed onto it, which would put a regular file in place
    // of a device (such as /dev/null), a pipe or a socket.
    for (const NamedFile& file : files) {
        if (file.option != "--frames" && KindOfPath(file.name) == PathKind::Other) {
            PrintProblem(file.name,
                         "is a device, a pipe or a socket; an output is a regular file that would replace it");
            return false;
        }
    }
    for (const std::string& input : inputs) {
        const OutputIdentity identity = IdentityOf(input);
        for (const NamedFile& file : files) {
            if (file.identity == identity) {
                PrintProblem(file.name, "is also an input picture; it would be overwritten");
                return false;
            }
        }
    }
    // A frame replaces the file of its name in the --frames folder: an input reached through that name
    // (after any symbolic links) would be lost.
    if (!outputs.frames.empty() && IsFolder(outputs.frames)) {
        const OutputIdentity frames = IdentityOf(outputs.frames);
        std::vector<std::string> read = inputs;
        if (!resume.empty())
            read.push_back(resume);
        for (const std::string& input : read) {
            // Names are UTF-8 on every system.
            std::error_code failed;
            const std::filesystem::path real =
                std::filesystem::canonical(std::filesystem::path(std::u8string(input.begin(), input.end())), failed);
            if (failed)
                continue;
            const std::u8string last = real.filename().u8string();
            const std::u8string folder = real.parent_path().u8string();
            if (IsFrameName(std::string(last.begin(), last.end())) &&
                IdentityOf(std::string(folder.begin(), folder.end())) == frames) {
                PrintProblem(input, "is in the --frames folder under a frame's name; a frame would overwrite it");
                return false;
            }
        }
    }
    if (!resume.empty()) {
        const OutputIdentity identity = IdentityOf(resume);
        for (const NamedFile& file : files) {
            if (file.option != "--state" && file.identity == identity) {
                PrintProblem(file.name, "is the state being resumed; only --state may write over it");
                return false;
            }
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            if (files[i].identity == files[j].identity) {
                PrintProblem(files[j].name, "named by both " + files[i].option + " and " + files[j].option +
                                                "; each output needs a file of its own");
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string OutputHelp(const OutputEntry& entry)
{
    if (entry.kind == OutputKind::Picture)
        return std::string(entry.help) + ": " + WritablePictureNames() + " by the extension";
    return entry.help;
}

std::string OutputOptionList(const std::string& last)
{
    std::vector<std::string> options;
    for (const OutputEntry& entry : kOutputTable)
        options.push_back(entry.option);
    if (!last.empty())
        options.push_back(last);
    std::string list;
    for (size_t i = 0; i < options.size(); ++i) {
        if (i > 0)
            list += i + 1 == options.size() ? " and " : ", ";
        list += options[i];
    }
    return list;
}

std::string OutDirHelp()
{
    std::string help = "Folder for";
    bool first = true;
    for (const OutputEntry& entry : kOutputTable) {
        if (entry.outDirExtension == nullptr)
            continue;
        help += std::string(first ? " <name>" : " and <name>") + entry.outDirExtension;
        first = false;
    }
    return help + " of each picture";
}

bool IsFrameName(const std::string& name)
{
    constexpr std::string_view prefix = "frame-";
    constexpr std::string_view suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    for (size_t i = prefix.size(); i + suffix.size() < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

std::string StemOf(const std::string& path)
{
    const std::string name = NameOf(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool NamesNoOutput(const PictureOutputs& given)
{
    for (const OutputEntry& entry : kOutputTable)
        if (!(given.*entry.member).empty())
            return false;
    return true;
}

PictureOutputs OutputsFor(const PictureOutputs& given, const std::string& outDir, const std::string& input)
{
    PictureOutputs outputs = given;
    if (outDir.empty() && !NamesNoOutput(given))
        return outputs;
    const std::string stem = outDir.empty() ? StemOf(input) + kDefaultOutputSuffix : outDir + "/" + StemOf(input);
    for (const OutputEntry& entry : kOutputTable) {
        std::string& name = outputs.*entry.member;
        if (entry.outDirExtension != nullptr && name.empty())
            name = stem + entry.outDirExtension;
    }
    return outputs;
}

bool CheckOutputsWritable(const PictureOutputs& outputs, const std::string& outDir,
                          const std::vector<std::string>& inputs, const std::string& resume)
{
    for (const OutputEntry& entry : kOutputTable) {
        const std::string& name = outputs.*entry.member;
        const std::string problem = name.empty() ? "" : NameProblem(entry, name);
        if (!problem.empty()) {
            PrintProblem(name, problem);
            return false;
        }
    }
    std::string reason;
    for (const OutputEntry& entry : kOutputTable) {
        const std::string& name = outputs.*entry.member;
        if (name.empty() || entry.kind == OutputKind::Folder)
            continue;
        if (IsFolder(name)) {
            PrintProblem(name, "is a folder");
            return false;
        }
        if (!CanWriteInFolder(FolderOf(name), reason)) {
            PrintProblem(name, reason);
            return false;
        }
    }
    for (const OutputEntry& entry : kOutputTable) {
        const std::string& name = outputs.*entry.member;
        if (!name.empty() && entry.kind == OutputKind::Folder && !CheckFolderWritable(name, entry.option))
            return false;
    }
    if (!outDir.empty() && !CheckFolderWritable(outDir, "--out-dir"))
        return false;
    if (outDir.empty() && NamesNoOutput(outputs) && !CanWriteInFolder(".", reason)) {
        PrintProblem(".", reason + " (no output was named, so the current folder takes them)");
        return false;
    }
    return CheckNoFileNamedTwice(outputs, outDir, inputs, resume);
}
