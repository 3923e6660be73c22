#include "support/scratch_directory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace test_support {

ScratchDirectory::ScratchDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velquin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string ScratchDirectory::PathOf(const std::string& name) const
{
    return (std::filesystem::path(path) / name).string();
}

std::string ScratchDirectory::Write(const std::string& name, const Bytes& bytes) const
{
    const std::filesystem::path full = std::filesystem::path(path) / name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string ScratchDirectory::Write(const std::string& name, const std::string& bytes) const
{
    return Write(name, Bytes(bytes.begin(), bytes.end()));
}

}  // namespace test_support
