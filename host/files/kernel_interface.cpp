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

// The file system types of <linux/magic.h>.
constexpr long procFileSystem = 0x9fa0;
constexpr long sysFileSystem = 0x62656572;

} // namespace

bool onKernelInterface(const std::string& path)
{
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0 && statfs(folderOf(path).c_str(), &info) != 0) {
        return false;
    }
    long type = static_cast<long>(info.f_type);
    return type == procFileSystem || type == sysFileSystem;
}

#else

bool onKernelInterface(const std::string&)
{
    return false;
}

#endif

} // namespace talvenor
