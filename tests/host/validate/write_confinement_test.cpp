// The confinement of a child's writes (Linux: Landlock): after it, even a
// direct system call cannot make a file outside the folder, inside it
// everything still works, and reads stay allowed. Run in a forked process,
// as the confinement cannot be lifted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/landlock.h>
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
constexpr int notReachable = 78;

// The user nobody, whom a superuser's test can become.
constexpr uid_t nobody = 65534;

// Exit codes of the child: 0 as expected, otherwise the step that went wrong.
// As `ordinary`, the child is first the user nobody (when the test runs as
// the superuser), whose confinement needs no privilege.
int confinedChild(const std::filesystem::path& folder, bool ordinary)
{
    if (ordinary && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
        return 8;
    }
    if (access((folder / "inside").c_str(), W_OK | X_OK) != 0) {
        return notReachable;
    }
    std::string why;
    if (!confineWrites(folder / "inside", why)) {
        return ordinary && syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1
                   ? 9
                   : notAvailable;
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
    // Emptying a file is a right of its own from Landlock's third version.
    if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 3 &&
        (syscall(SYS_truncate, existing.c_str(), 0) == 0 || errno != EACCES)) {
        return 7;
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
    // This user, and (for a superuser) an ordinary one.
    for (bool ordinary : {false, true}) {
        SCOPED_TRACE(ordinary ? "an ordinary user" : "this user");
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("write-confinement-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "inside");
        std::ofstream(folder / "existing.txt") << "kept";
        // Open to every user, so that only the confinement refuses.
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        std::filesystem::permissions(folder / "inside", std::filesystem::perms::all);
        std::filesystem::permissions(
            folder / "existing.txt", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(confinedChild(folder, ordinary));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        bool outsideMade = std::filesystem::exists(folder / "outside.txt");
        bool existingKept = std::filesystem::exists(folder / "existing.txt") &&
                            std::filesystem::file_size(folder / "existing.txt") == 4;
        std::filesystem::remove_all(folder);
        if (WEXITSTATUS(status) == notAvailable) {
            GTEST_SKIP() << "no confinement here";
        }
        if (WEXITSTATUS(status) == notReachable) {
            GTEST_SKIP() << "the test's folder cannot be reached by another user";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that went wrong";
        EXPECT_FALSE(outsideMade);
        EXPECT_TRUE(existingKept);
    }
}

} // namespace
} // namespace talvenor
