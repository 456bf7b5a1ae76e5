#include "host/files/kernel_interface.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include "host/files/file_system.h"

namespace talvenor {

const char* const kernelInterfaceProblem =
    "is a file of the kernel's /proc or /sys interface, not a file to read or write";

#if defined(__linux__)

namespace {

// The kernel's pseudo-file systems, by their types in <linux/magic.h>: their
// files are the kernel's state and settings, not data.
constexpr long kernelFileSystems[] = {
    0x9fa0,                        // proc
    0x62656572,                    // sysfs
    0x27e0eb,                      // cgroup
    0x63677270,                    // cgroup2
    0x64626720,                    // debugfs
    0x74726163,                    // tracefs
    0x73636673,                    // securityfs
    static_cast<long>(0xcafe4a11), // bpf
    0x6165676c,                    // pstore
    0x62656570,                    // configfs
    static_cast<long>(0xde5e81e4), // efivarfs
    0x42494e4d,                    // binfmt_misc
    static_cast<long>(0xf97cff8c), // selinuxfs
    0x43415d53,                    // smackfs
    0x65735543,                    // fusectl
    0x19800202,                    // mqueue
    0x67596969,                    // rpc_pipefs
    0x6e736673,                    // nsfs
};

} // namespace

bool onKernelInterface(const std::string& path)
{
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0 && statfs(folderOf(path).c_str(), &info) != 0) {
        return false;
    }
    long type = static_cast<long>(info.f_type);
    for (long kernel : kernelFileSystems) {
        // f_type is a signed word on some systems: compare its low 32 bits.
        if ((static_cast<unsigned long>(type) & 0xffffffffUL) == (static_cast<unsigned long>(kernel) & 0xffffffffUL)) {
            return true;
        }
    }
    return false;
}

#else

bool onKernelInterface(const std::string&)
{
    return false;
}

#endif

} // namespace talvenor
