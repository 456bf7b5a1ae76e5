// Files of the kernel's interface (Linux /proc and /sys): they look like
// regular files, but reading one is no surface or answers file and writing
// one changes the system (as root, --log /proc/sys/kernel/hostname would
// rename the machine). The host uses none of them.
#ifndef TALVENOR_HOST_FILES_KERNEL_INTERFACE_H
#define TALVENOR_HOST_FILES_KERNEL_INTERFACE_H

#include <string>

namespace talvenor {

// True when `path`, or for a file yet to be made its folder, lies on one of
// the kernel's pseudo-file systems: proc, sysfs and those mounted under
// them (cgroup, cgroup2, debugfs, tracefs, securityfs, bpf, pstore,
// configfs, efivarfs, binfmt_misc, selinuxfs, ...), by the file system's
// type, however the path is spelled. False on other systems.
bool onKernelInterface(const std::string& path);

// The words for such a file after its option: "is a file of the kernel's
// /proc or /sys interface, not a file to read or write".
extern const char* const kernelInterfaceProblem;

} // namespace talvenor

#endif
