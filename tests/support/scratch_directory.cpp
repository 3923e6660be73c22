#include "support/scratch_directory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace test_support {

ScratchDirectory::ScratchDirectory()
{
#ifndef _WIN32
    std::string pattern = (std::filesystem::temp_directory_path() / "velquin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    path = pattern;
#else
    // A name no other directory has: create_directory answers false when the name is taken, so a clash
    // tries another.
    std::random_device source;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "velquin-test-%08x%08x", source(), source());
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            path = (base / name).string();
            return;
        }
    }
    std::abort();
#endif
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
