// The plug-in watch natively, on its test module: the C library's and the
// system's own allocating calls are followed; the module writes files only
// in the folder allowed, through streams, descriptors and every other call
// that makes or moves a file, and its other writes are refused and named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/validate/plugin_watch.h"
#include "tests/host/validate/watched_module.h"

namespace talvenor {
namespace {

// Every allocating call of the C library and the system, and a look-up of
// malloc by name, is followed: its block kept is a leak of its size.
TEST(PluginWatch, EveryAllocatingCallIsFollowed)
{
    WatchedModule& module = watchedModule();
    struct Case {
        const char* call;
        size_t size;
        size_t bytes; // 0: the C library chooses the size
    };
    const Case cases[] = {
        {"posix_memalign", 100, 100},
        {"aligned_alloc", 128, 128},
        {"memalign", 100, 100},
        {"valloc", 100, 100},
        {"reallocarray", 100, 100},
        {"strndup", 100, 100},
        {"asprintf", 100, 100},
        {"getline", 100, 0},
        {"wcsdup", 0, 5 * sizeof(wchar_t)},
        {"dlsym malloc", 100, 100},
        {"mmap", 8192, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        beginWatchedRun();
        void* block = module.allocateBy(c.call, c.size);
        RunWatch watch = endWatchedRun();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(watch.leakedBlocks, 1u);
        if (c.bytes != 0) {
            EXPECT_EQ(watch.leakedBytes, c.bytes);
        } else {
            EXPECT_GE(watch.leakedBytes, c.size);
        }
        module.releaseBy(c.call, block, c.size);
    }
    // Unmapped in the run: no leak.
    beginWatchedRun();
    module.releaseBy("mmap", module.allocateBy("mmap", 8192), 8192);
    EXPECT_EQ(endWatchedRun().leakedBlocks, 0u);
}

// A block grown inside the C library (which moves it) and then freed is
// gone, not a leak of the size it had before.
TEST(PluginWatch, ABlockGrownInsideTheCLibraryAndFreedIsNoLeak)
{
    WatchedModule& module = watchedModule();
    for (const char* call : {"reallocarray", "getline"}) {
        SCOPED_TRACE(call);
        beginWatchedRun();
        module.growAndFree(call);
        RunWatch watch = endWatchedRun();
        EXPECT_EQ(watch.leakedBlocks, 0u);
        EXPECT_GE(watch.allocations, 1u);
    }
}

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

// Writes by the calls below the streams, a look-up of fopen by name, a
// system call made through syscall() and a link beside the allowed files
// are refused and named as well, and leave nothing outside.
TEST_F(PluginWatchFiles, WritesOutsideByEveryCallAreRefused)
{
    WatchedModule& module = watchedModule();
    std::filesystem::path outside = folder / "outside.txt";
    std::filesystem::create_symlink(outside, folder / "allowed" / "link.txt");
    // A file outside that no call may change, empty or move into the folder.
    std::ofstream(folder / "kept.txt") << "kept";
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder / "allowed");
    struct Case {
        const char* call;
        std::filesystem::path path;
        const char* named;
    };
    const Case cases[] = {
        {"mkstemp", folder / "outside-XXXXXX", "mkstemp of \""},
        {"syscall openat", outside, "syscall(SYS_openat) of \""},
        {"dlsym fopen", outside, "fopen of \""},
        {"renameat", outside, "renameat of \""},
        {"mkdirat", folder / "outside-folder", "mkdirat of \""},
        {"fopen r+", folder / "kept.txt", "fopen of \""},
        {"open read-only creating", outside, "open of \""},
        {"open read-only truncating", folder / "kept.txt", "open of \""},
        {"openat", outside, "openat of \""},
        {"rename into the folder", folder / "kept.txt", "rename of \""},
        {"fopen through a link", folder / "allowed" / "link.txt", "fopen of \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        errno = 0;
        bool written = std::string(c.call) == "fopen through a link" ? module.writeStream(c.path.c_str(), "x")
                                                                     : module.writeBy(c.call, c.path.c_str());
        EXPECT_FALSE(written);
        EXPECT_EQ(errno, EACCES);
        std::string refusal = takeRefusedWrite();
        EXPECT_NE(refusal.find(c.named), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
    }
    std::filesystem::current_path(previous);
    std::ifstream kept(folder / "kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder / "allowed" / "watched-moved-in"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != "allowed" && entry.path().filename() != "kept.txt") {
            left.push_back(entry.path().filename().string());
        }
    }
    EXPECT_TRUE(left.empty()) << left.front();
    // Inside, the same calls write.
    std::filesystem::current_path(folder / "allowed");
    EXPECT_TRUE(module.writeBy("syscall openat", (folder / "allowed" / "made.txt").c_str()));
    EXPECT_TRUE(module.writeBy("renameat", (folder / "allowed" / "moved.txt").c_str()));
    EXPECT_EQ(takeRefusedWrite(), "");
    std::filesystem::current_path(previous);
}

// Every write refused since the last take is named, the first in full and
// the others once each, so that a second call writing outside is seen
// beside the first; a plug-in that loops is named to a bound.
TEST_F(PluginWatchFiles, EveryWriteRefusedIsNamedOnce)
{
    WatchedModule& module = watchedModule();
    std::string first = (folder / "first.txt").string();
    std::string second = (folder / "second.txt").string();
    for (const std::string& path : {first, second, first, second}) {
        EXPECT_FALSE(module.writeStream(path.c_str(), "x"));
    }
    EXPECT_FALSE(module.writeDescriptor(first.c_str()));
    EXPECT_EQ(takeRefusedWrite(), "fopen of \"" + first + "\" for writing: outside " + (folder / "allowed").string() +
                                      "; refused as well: fopen of \"" + second + "\", open of \"" + first + "\"");
    EXPECT_EQ(takeRefusedWrite(), "");

    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(module.writeStream((folder / ("loop-" + std::to_string(i))).c_str(), "x"));
    }
    // Eight at most (fewer when the folder's name is long), in order, and a
    // count of the rest.
    std::string refusal = takeRefusedWrite();
    EXPECT_EQ(refusal.rfind("fopen of \"" + (folder / "loop-0").string() + "\" for writing: outside ", 0), 0u)
        << refusal;
    int listed = 0;
    while (listed < 11 && refusal.find("fopen of \"" + (folder / ("loop-" + std::to_string(listed + 1))).string() +
                                       "\"") != std::string::npos) {
        ++listed;
    }
    EXPECT_GE(listed, 1) << refusal;
    EXPECT_LE(listed, 8) << refusal;
    EXPECT_NE(refusal.find("loop-" + std::to_string(listed) + "\" and " + std::to_string(11 - listed) + " more"),
        std::string::npos)
        << refusal;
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
        {base / "a" / ".." / ".." / "x.txt", false},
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
    // The folder allowed is resolved too: base/a/.. is base.
    EXPECT_TRUE(fileInFolder(base / "x.txt", base / "a" / ".."));
    EXPECT_FALSE(fileInFolder(base / "a" / "x.txt", base / "a" / ".."));
}

} // namespace
} // namespace talvenor
