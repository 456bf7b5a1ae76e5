// Files and texts as the host's tests handle them.
#include "test_files.h"

#include <gtest/gtest.h>
#include <unistd.h>
#if defined(__linux__)
#include <fcntl.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string freshFolder(const std::string& name)
{
    // One folder per process, so that no two runs of a test ever share one,
    // whatever temporary folder they are given.
    std::string folder =
        testing::TempDir() + "talvenor-test-" + name + "-" + std::to_string(static_cast<long>(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // In one piece: a byte at a time is slow in an unoptimised build.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
}

bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

talvenor::FileIdentity identityOf(const std::string& path)
{
    talvenor::FileIdentity identity;
    std::string error;
    EXPECT_TRUE(talvenor::fileIdentity(path, identity, error)) << path << ": " << error;
    return identity;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

#if defined(__linux__)
// Whether the file system of `folder` makes files with no name (O_TMPFILE).
bool unnamedFilesAllowed(const std::string& folder)
{
    int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    close(descriptor);
    return true;
}
#endif
