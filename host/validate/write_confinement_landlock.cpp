// Linux: a Landlock ruleset that handles every kind of write and allows it
// beneath one folder only.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/files/system_error.h"
#include "host/validate/write_confinement.h"

namespace talvenor {

namespace {

// The rights of the later versions, which older kernel headers lack.
constexpr uint64_t accessRefer = uint64_t {1} << 13;    // version 2
constexpr uint64_t accessTruncate = uint64_t {1} << 14; // version 3

// The first field of the kernel's ruleset attributes: the kernel takes a
// shorter structure than its own as one with the later fields zero.
struct RulesetAttributes {
    uint64_t handledAccess;
};

struct __attribute__((packed)) PathBeneathAttributes {
    uint64_t allowedAccess;
    int32_t parentFd;
};

long landlockVersion()
{
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

} // namespace

bool confineWrites(const std::filesystem::path& folder, std::string& why)
{
    long version = landlockVersion();
    if (version < 1) {
        why = "the kernel offers no Landlock (" + systemErrorText(errno) + ")";
        return false;
    }
    uint64_t writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                      LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (version >= 2) {
        writes |= accessRefer;
    }
    if (version >= 3) {
        writes |= accessTruncate;
    }
    RulesetAttributes ruleset {writes};
    int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
    if (rules < 0) {
        why = "no Landlock ruleset: " + systemErrorText(errno);
        return false;
    }
    int beneath = open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (beneath < 0) {
        why = "cannot open " + folder.string() + ": " + systemErrorText(errno);
        close(rules);
        return false;
    }
    PathBeneathAttributes rule {writes, beneath};
    bool done = syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    int error = errno;
    close(beneath);
    if (done) {
        done = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, rules, 0) == 0;
        error = errno;
    }
    close(rules);
    why = done ? "Landlock (version " + std::to_string(version) + ")"
               : "Landlock refused the confinement: " + systemErrorText(error);
    return done;
}

} // namespace talvenor
