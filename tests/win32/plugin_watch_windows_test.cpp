// The plug-in watch's check of file writes on Windows, on its test DLL
// (tests/host/validate/watched_module.cpp, whose heap calls the shared
// plugin_watch_test.cpp follows through the import address table): every
// way of opening a file for writing outside the folder allowed is refused
// and named, with nothing written.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/validate/plugin_watch.h"
#include "tests/host/validate/watched_module.h"

namespace talvenor {
namespace {

class PluginWatchWindowsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("plugin-watch-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder / "allowed");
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

TEST_F(PluginWatchWindowsFiles, WritesOnlyInTheFolderAllowed)
{
    WatchedModule& module = watchedModule();
    std::string inside = (folder / "allowed" / "report.txt").string();
    // The same folder, named with the other separator and in capitals.
    std::string otherSpelling = inside;
    for (char& c : otherSpelling) {
        c = c == '\\' ? '/' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(module.writeStream(inside.c_str(), "report\n"));
    EXPECT_TRUE(module.writeStream(otherSpelling.c_str(), "report\n"));
    EXPECT_TRUE(module.createFileA(inside.c_str()));
    EXPECT_TRUE(module.deleteFile(inside.c_str()));
    EXPECT_EQ(takeRefusedWrite(), "");

    std::filesystem::path outside = folder / "outside.txt";
    std::ofstream(folder / "existing.txt") << "kept";
    struct Case {
        const char* call;
        bool (*write)(WatchedModule&, const std::filesystem::path&);
    };
    const Case cases[] = {
        {"fopen", [](WatchedModule& m,
                      const std::filesystem::path& p) { return m.writeStream(p.string().c_str(), "report\n"); }},
        {"_wfopen",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.writeWideStream(p.wstring().c_str()); }},
        {"_open",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.writeDescriptor(p.string().c_str()); }},
        {"CreateFileA",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.createFileA(p.string().c_str()); }},
        {"CreateFileW",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.createFileW(p.wstring().c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        for (const std::filesystem::path& path : {outside, folder / "allowed" / ".." / "outside.txt"}) {
            EXPECT_FALSE(c.write(module, path));
            std::string refusal = takeRefusedWrite();
            EXPECT_EQ(refusal.rfind(std::string(c.call) + " of \"", 0), 0u) << refusal;
            EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(module.deleteFile((folder / "existing.txt").string().c_str()));
    EXPECT_TRUE(std::filesystem::exists(folder / "existing.txt"));
    EXPECT_EQ(takeRefusedWrite().rfind("DeleteFileA of \"", 0), 0u);
    EXPECT_TRUE(module.readFile((folder / "existing.txt").string().c_str())) << "reading is not writing";
    EXPECT_EQ(takeRefusedWrite(), "");
}

} // namespace
} // namespace talvenor
