#include "batch/outputs.h"

#include <sys/stat.h>

#include "batch/atomic_file.h"
#include "batch/picture_files.h"
#include "batch/problem_line.h"

namespace {

bool IsFolder(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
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
        case OutputKind::Folder:
        case OutputKind::Log:
        case OutputKind::State:
            break;
    }
    return "";
}

// A folder that is created when missing: its parent must take it.
bool CheckFolderWritable(const std::string& folder)
{
    std::string reason;
    const std::string where = IsFolder(folder) ? folder : FolderOf(folder);
    if (CanWriteInFolder(where, reason))
        return true;
    PrintProblem(folder, reason);
    return false;
}

}  // namespace

std::string OutputHelp(const OutputEntry& entry)
{
    if (entry.kind == OutputKind::Picture)
        return std::string(entry.help) + ": " + WritablePictureNames() + " by the extension";
    return entry.help;
}

std::string OutputOptionList()
{
    std::string list;
    for (size_t i = 0; i < kOutputTable.size(); ++i) {
        if (i > 0)
            list += i + 1 == kOutputTable.size() ? " and " : ", ";
        list += kOutputTable[i].option;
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

std::string StemOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

PictureOutputs OutputsFor(const PictureOutputs& given, const std::string& outDir, const std::string& input)
{
    PictureOutputs outputs = given;
    if (outDir.empty())
        return outputs;
    const std::string stem = outDir + "/" + StemOf(input);
    for (const OutputEntry& entry : kOutputTable) {
        std::string& name = outputs.*entry.member;
        if (entry.outDirExtension != nullptr && name.empty())
            name = stem + entry.outDirExtension;
    }
    return outputs;
}

bool CheckOutputsWritable(const PictureOutputs& outputs, const std::string& outDir,
                          const std::vector<std::string>& inputs)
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
        if (!name.empty() && entry.kind == OutputKind::Folder && !CheckFolderWritable(name))
            return false;
    }
    if (!outDir.empty() && !CheckFolderWritable(outDir))
        return false;
    for (const std::string& input : inputs) {
        for (const OutputEntry& entry : kOutputTable) {
            const std::string& name = outputs.*entry.member;
            if (entry.kind != OutputKind::Folder && !name.empty() && name == input) {
                PrintProblem(name, "is also an input picture; it would be overwritten");
                return false;
            }
        }
    }
    return true;
}
