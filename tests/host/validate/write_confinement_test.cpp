// The confinement of a child's writes (Linux: Landlock): after it, even a
// direct system call cannot make a file outside the folder, inside it
// everything still works, and reads stay allowed. Run in a forked process,
// as the confinement cannot be lifted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/validate/write_confinement.h"

namespace talvenor {
namespace {

constexpr int notAvailable = 77;

// Exit codes of the child: 0 as expected, otherwise the step that went wrong.
int confinedChild(const std::filesystem::path& folder)
{
    std::string why;
    if (!confineWrites(folder / "inside", why)) {
        return notAvailable;
    }
    std::string outside = (folder / "outside.txt").string();
    long made = syscall(SYS_openat, AT_FDCWD, outside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (made >= 0 || errno != EACCES) {
        return 1;
    }
    std::string existing = (folder / "existing.txt").string();
    if (syscall(SYS_openat, AT_FDCWD, existing.c_str(), O_WRONLY | O_APPEND) >= 0 || errno != EACCES) {
        return 2;
    }
    if (syscall(SYS_unlinkat, AT_FDCWD, existing.c_str(), 0) == 0 || errno != EACCES) {
        return 3;
    }
    long readable = syscall(SYS_openat, AT_FDCWD, existing.c_str(), O_RDONLY);
    if (readable < 0) {
        return 4;
    }
    close(static_cast<int>(readable));
    std::string inside = (folder / "inside" / "report.txt").string();
    long ok = syscall(SYS_openat, AT_FDCWD, inside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (ok < 0) {
        return 5;
    }
    close(static_cast<int>(ok));
    if (unlink(inside.c_str()) != 0) {
        return 6;
    }
    return 0;
}

TEST(WriteConfinement, NothingEscapesTheFolderEvenByASystemCall)
{
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("write-confinement-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "inside");
    std::ofstream(folder / "existing.txt") << "kept";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(confinedChild(folder));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    bool outsideMade = std::filesystem::exists(folder / "outside.txt");
    bool existingKept = std::filesystem::exists(folder / "existing.txt");
    std::filesystem::remove_all(folder);
    if (WEXITSTATUS(status) == notAvailable) {
        std::string why;
        GTEST_SKIP() << "no confinement here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that went wrong";
    EXPECT_FALSE(outsideMade);
    EXPECT_TRUE(existingKept);
}

} // namespace
} // namespace talvenor
