// The plug-in watch's check of file writes natively, on its test module:
// the module writes files only in the folder allowed, through streams and
// descriptors, and its other writes are refused and named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/validate/plugin_watch.h"
#include "tests/host/validate/watched_module.h"

namespace talvenor {
namespace {

class PluginWatchFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("plugin-watch-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "allowed" / "sub");
        setPluginWriteFolder(folder / "allowed");
        takeRefusedWrite();
    }
    void TearDown() override
    {
        setPluginWriteFolder({});
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(PluginWatchFiles, WritesOnlyInTheFolderAllowed)
{
    WatchedModule& module = watchedModule();
    EXPECT_TRUE(module.writeStream((folder / "allowed/report.txt").c_str(), "report"));
    EXPECT_TRUE(module.writeStream((folder / "allowed/sub/../again.txt").c_str(), "report"));
    EXPECT_EQ(takeRefusedWrite(), "");

    struct Case {
        std::filesystem::path path;
        bool descriptor;
    };
    const Case refused[] = {
        {folder / "outside.txt", false},
        {folder / "allowed/../outside.txt", false},
        {folder / "allowed/sub/deeper.txt", false},
        {folder / "outside-by-open.txt", true},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path.string());
        errno = 0;
        EXPECT_FALSE(c.descriptor ? module.writeDescriptor(c.path.c_str()) : module.writeStream(c.path.c_str(), "x"));
        EXPECT_EQ(errno, EACCES);
        std::string refusal = takeRefusedWrite();
        EXPECT_NE(refusal.find(c.descriptor ? "open of \"" : "fopen of \""), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(c.path.string()), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "outside.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "outside-by-open.txt"));

    // Reading is not writing.
    std::ofstream(folder / "readable.txt") << "x";
    EXPECT_TRUE(module.readStream((folder / "readable.txt").c_str()));
    EXPECT_EQ(takeRefusedWrite(), "");
}

TEST(PluginWatchFolder, AFileDirectlyInTheFolderOnly)
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    struct Case {
        std::filesystem::path file;
        bool inside;
    };
    const Case cases[] = {
        {base / "x.txt", true},
        {base / "." / "x.txt", true},
        {base / "a" / ".." / "x.txt", true},
        {base / ".." / "x.txt", false},
        {base / "a" / "x.txt", false},
        {base, false},
        {base / "..", false},
        {"/elsewhere/x.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(fileInFolder(c.file, base), c.inside);
    }
    EXPECT_FALSE(fileInFolder(base / "x.txt", {})) << "no folder allows nothing";
}

} // namespace
} // namespace talvenor
