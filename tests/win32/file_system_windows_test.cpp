// The host's Windows file code (host/files/file_system_windows.cpp) called
// directly, under wine: what Windows does differently from POSIX is where a
// fault would pass every native test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "host/files/loaded_modules.h"
#include "host/cli/session_files_check.h"
#include "host/files/pending_files.h"
#include "tests/host/test_files.h"

namespace {

using namespace talvenor;

bool writeText(const std::string& path, const std::string& text, std::string& error)
{
    return writeFileSafely(
        path, [&](OutputFile& file) { return file.write(text.data(), text.size()); }, error);
}

TEST(WindowsFiles, ASaveOverAnExistingFileReplacesIt)
{
    std::string folder = freshFolder("save-over");
    std::string target = folder + "\\painted.ply";
    std::string error;
    ASSERT_TRUE(writeText(target, "first session", error)) << error;
    // The second session saves to the same name in the same folder.
    ASSERT_TRUE(writeText(target, "second", error)) << error;
    EXPECT_EQ(readFile(target), "second");
    ASSERT_TRUE(writeText(folder + "/painted.ply", "third, spelled with a slash", error)) << error;
    EXPECT_EQ(readFile(target), "third, spelled with a slash");
    // Nothing but the target is left in the folder.
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"painted.ply"});
}

TEST(WindowsFiles, NamesCompareIgnoringCase)
{
    std::string folder = freshFolder("case");
    writeFile(folder + "\\Mine.ply", "mesh");
    EXPECT_TRUE(identityOf(folder + "\\mine.PLY") == identityOf(folder + "\\Mine.ply"));
    // Files yet to be made: the folder and the name, the name without regard to case.
    EXPECT_TRUE(identityOf(folder + "\\View.png") == identityOf(folder + "\\view.png"));
    EXPECT_FALSE(identityOf(folder + "\\View.png") == identityOf(folder + "\\view2.png"));
    // Every letter folds, the first and last of the alphabet too.
    for (const char* name : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.png", "Z.png", "A.png"}) {
        SCOPED_TRACE(name);
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        EXPECT_TRUE(identityOf(folder + "\\" + name) == identityOf(folder + "\\" + lower));
    }

    std::ostringstream problems;
    SessionFiles files = {{"--plugin", folder + "\\Mine.ply", FileRole::Plugin},
        {"--log", folder + "\\View.png", FileRole::Log}, {"--snapshot", folder + "\\view.png", FileRole::Snapshot}};
    EXPECT_FALSE(checkSessionFiles(files, problems));
    EXPECT_NE(problems.str().find(
                  "--snapshot \"" + folder + "\\view.png\" and --log \"" + folder + "\\View.png\" are the same file"),
        std::string::npos)
        << problems.str();
}

TEST(WindowsFiles, ASlashSeparatesFoldersAsABackslashDoes)
{
    struct FolderCase {
        const char* path;
        const char* folder;
        const char* leaf;
        bool relative;
    };
    const FolderCase cases[] = {
        {"gone/view.png", "gone", "view.png", true},
        {"gone\\view.png", "gone", "view.png", true},
        {"a\\b/view.png", "a\\b", "view.png", true},
        {"a/b\\view.png", "a/b", "view.png", true},
        {"view.png", ".", "view.png", true},
        {"/view.png", "/", "view.png", false},
        {"\\view.png", "\\", "view.png", false},
        {"C:view.png", ".", "view.png", false},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderOf(c.path), c.folder);
        EXPECT_EQ(leafName(c.path), c.leaf);
        EXPECT_EQ(isRelative(c.path), c.relative);
    }
    EXPECT_EQ(joinPath("C:\\a", "view.png"), "C:\\a\\view.png");
    EXPECT_EQ(joinPath("C:\\a\\", "view.png"), "C:\\a\\view.png");
    EXPECT_EQ(joinPath("a/", "view.png"), "a/view.png");

    std::string folder = freshFolder("slash");
    CreateDirectoryA((folder + "\\one").c_str(), nullptr);
    CreateDirectoryA((folder + "\\two").c_str(), nullptr);
    // One name in two folders: two files.
    EXPECT_FALSE(identityOf(folder + "/one/view.png") == identityOf(folder + "/two/view.png"));
    EXPECT_TRUE(identityOf(folder + "/one/view.png") == identityOf(folder + "\\one\\view.png"));

    // A folder that is not there is named as such, and refused at start-up.
    FileIdentity unused;
    std::string error;
    EXPECT_FALSE(fileIdentity(folder + "/gone/view.png", unused, error));
    EXPECT_EQ(error, "its folder \"" + folder + "/gone\" does not exist");
    std::ostringstream problems;
    SessionFiles files = {{"--plugin", folder + "\\Chromira.dll", FileRole::Plugin},
        {"--snapshot", folder + "/gone/view.png", FileRole::Snapshot}};
    EXPECT_FALSE(checkSessionFiles(files, problems));
    EXPECT_NE(problems.str().find("does not exist"), std::string::npos) << problems.str();
}

// The volume serial number and file index the system gives for `path`.
bool systemIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

TEST(WindowsFiles, IdentityIncludesTheVolume)
{
    std::string folder = freshFolder("volume");
    writeFile(folder + "\\mine.ply", "mesh");
    char windowsFolder[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windowsFolder, sizeof windowsFolder), 0u);
    char currentFolder[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof currentFolder, currentFolder), 0u);
    // The test's folder, the system's folder and the build folder (on
    // another drive under wine).
    for (const std::string& path : {folder + "\\mine.ply", std::string(windowsFolder), std::string(currentFolder)}) {
        SCOPED_TRACE(path);
        BY_HANDLE_FILE_INFORMATION info;
        ASSERT_TRUE(systemIdentity(path, info));
        FileIdentity identity = identityOf(path);
        EXPECT_TRUE(identity.exists);
        EXPECT_EQ(identity.device, info.dwVolumeSerialNumber);
        EXPECT_EQ(identity.index, (uint64_t {info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    }
    // The same index on another volume is another file.
    FileIdentity mine = identityOf(folder + "\\mine.ply");
    FileIdentity elsewhere = mine;
    elsewhere.device ^= 1;
    EXPECT_FALSE(elsewhere == mine);
}

// GetFileInformationByHandle as the program imports it (the host's file
// code calls it through this slot), so that a test can give a file an index
// beyond 32 bits: the files here all have small ones.
extern "C" void* importedFileInformation __asm__("__imp__GetFileInformationByHandle@8");
using FileInformation = BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
FileInformation systemFileInformation = nullptr;
// The file whose index raised.ply is given, with a high half added.
std::string plainFile;

BOOL WINAPI raisedFileInformation(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info)
{
    char path[MAX_PATH + 8];
    DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED);
    std::string name(path, length < sizeof path ? length : 0);
    if (name.size() < 11 || name.compare(name.size() - 11, 11, "\\raised.ply") != 0) {
        return systemFileInformation(handle, info);
    }
    HANDLE plain = CreateFileA(plainFile.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BOOL ok = plain != INVALID_HANDLE_VALUE && systemFileInformation(plain, info);
    CloseHandle(plain);
    info->nFileIndexHigh += 1;
    return ok;
}

void swapFileInformation(FileInformation replacement)
{
    DWORD protection = 0;
    VirtualProtect(&importedFileInformation, sizeof(void*), PAGE_READWRITE, &protection);
    std::memcpy(&importedFileInformation, &replacement, sizeof replacement);
    VirtualProtect(&importedFileInformation, sizeof(void*), protection, &protection);
}

TEST(WindowsFiles, IdentityKeepsTheWholeFileIndex)
{
    std::string folder = freshFolder("index");
    plainFile = folder + "\\plain.ply";
    writeFile(plainFile, "one");
    writeFile(folder + "\\raised.ply", "another");
    std::memcpy(&systemFileInformation, &importedFileInformation, sizeof systemFileInformation);
    swapFileInformation(raisedFileInformation);
    FileIdentity plain = identityOf(plainFile);
    FileIdentity raised = identityOf(folder + "\\raised.ply");
    swapFileInformation(systemFileInformation);
    // Same volume, same low half of the index: only the high half tells them apart.
    EXPECT_EQ(raised.device, plain.device);
    EXPECT_EQ(raised.index, plain.index + (uint64_t {1} << 32));
    EXPECT_FALSE(raised == plain);
}

TEST(WindowsFiles, AReadOnlyFileIsNotReplaced)
{
    std::string folder = freshFolder("read-only");
    std::string target = folder + "\\surface.ply";
    writeFile(target, "the user's surface");
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string error;
    EXPECT_FALSE(writeText(target, "new", error));
    EXPECT_EQ(error, "the file is read-only");
    EXPECT_EQ(readFile(target), "the user's surface");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"surface.ply"});
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, AHardLinkedFileIsCountedAndItsOtherNameKeepsTheOldContents)
{
    std::string folder = freshFolder("hard-link");
    writeFile(folder + "\\one.ply", "old");
    EXPECT_EQ(otherNamesOf(folder + "\\one.ply"), 0u);
    ASSERT_TRUE(CreateHardLinkA((folder + "\\two.ply").c_str(), (folder + "\\one.ply").c_str(), nullptr));
    EXPECT_EQ(otherNamesOf(folder + "/ONE.ply"), 1u);
    std::string error;
    ASSERT_TRUE(writeText(folder + "\\one.ply", "new", error)) << error;
    EXPECT_EQ(readFile(folder + "\\one.ply"), "new");
    EXPECT_EQ(readFile(folder + "\\two.ply"), "old");
    EXPECT_EQ(otherNamesOf(folder + "\\two.ply"), 0u);
}

// The console event handler's work, done while a save is half written: the
// open temporary file goes, the save fails and the target is as it was.
int removePendingThenFlush(std::FILE* file)
{
    removePendingFiles();
    return std::fflush(file);
}

TEST(WindowsFiles, AnEndingDuringASaveRemovesTheOpenTemporaryFile)
{
    std::string folder = freshFolder("ending");
    std::string target = folder + "\\painted.ply";
    writeFile(target, "the user's surface");
    fileCalls().flush = removePendingThenFlush;
    std::string error;
    bool written = writeText(target, std::string(1000, 'n'), error);
    fileCalls() = systemFileCalls();
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(target), "the user's surface");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"painted.ply"});
}

// SetConsoleCtrlHandler as the program imports it: the test takes the
// handler the host installs, to call it as the system would.
extern "C" void* importedControlHandler __asm__("__imp__SetConsoleCtrlHandler@8");
PHANDLER_ROUTINE installedHandler = nullptr;

BOOL WINAPI takeHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (add) {
        installedHandler = handler;
    }
    return TRUE;
}

// What the system does on Ctrl-C: the handler runs on a thread of its own,
// and when it does not take the event, the process ends as the system's
// own handler ends it. A handler that takes it would have the program go on
// (into the lock it keeps): the test ends it with another code.
DWORD WINAPI deliverCtrlC(void*)
{
    if (!installedHandler(CTRL_C_EVENT)) {
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    std::fprintf(stderr, "the handler took Ctrl-C as handled: the program would go on\n");
    std::fflush(stderr);
    ExitProcess(1);
}

// Ctrl-C while the save is half written.
int ctrlCThenFlush(std::FILE* file)
{
    HANDLE thread = CreateThread(nullptr, 0, deliverCtrlC, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return std::fflush(file);
}

// In the death test's own process: the host's handlers installed, then a
// save interrupted by Ctrl-C.
void saveInterruptedByCtrlC(const std::string& target)
{
    void* system = nullptr;
    std::memcpy(&system, &importedControlHandler, sizeof system);
    BOOL(WINAPI * taking)(PHANDLER_ROUTINE, BOOL) = takeHandler;
    DWORD protection = 0;
    VirtualProtect(&importedControlHandler, sizeof(void*), PAGE_READWRITE, &protection);
    std::memcpy(&importedControlHandler, &taking, sizeof taking);
    installPendingFileCleanup();
    std::memcpy(&importedControlHandler, &system, sizeof system);
    VirtualProtect(&importedControlHandler, sizeof(void*), protection, &protection);
    if (installedHandler == nullptr) {
        std::fprintf(stderr, "no console control handler was installed\n");
        return;
    }
    fileCalls().flush = ctrlCThenFlush;
    std::string error;
    bool written = writeText(target, std::string(1000, 'n'), error);
    std::fprintf(stderr, "the program went on after Ctrl-C: the save %s\n", written ? "succeeded" : error.c_str());
}

TEST(WindowsFiles, CtrlCDuringASaveRemovesTheTemporaryFileAndEndsTheProgram)
{
    // One folder for this process and the death test's (which runs this
    // body again): not named by the process.
    std::string folder = testing::TempDir() + "talvenor-test-ctrl-c";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string target = folder + "\\painted.ply";
    writeFile(target, "the user's surface");
    EXPECT_EXIT(saveInterruptedByCtrlC(target), testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
    EXPECT_EQ(readFile(target), "the user's surface");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"painted.ply"});
    std::filesystem::remove_all(folder);
}

// The system's own write-through: FlushFileBuffers on a file on the disk
// succeeds, and a device such as NUL has nothing to write through; a save's
// refused write-through fails the save and leaves the old file.
int failedSync(std::FILE*)
{
    errno = EIO;
    return -1;
}

TEST(WindowsFiles, FilesAreWrittenThroughToTheDiskAndARefusedWriteThroughFailsTheSave)
{
    std::string folder = freshFolder("durable");
    std::FILE* file = std::fopen((folder + "\\log.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fputs("line\n", file), 0);
    int code = 0;
    EXPECT_TRUE(syncToDisk(file, code)) << code;
    std::fclose(file);
    std::FILE* device = std::fopen("NUL", "wb");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(syncToDisk(device, code)) << code;
    std::fclose(device);

    std::string target = folder + "\\painted.ply";
    std::string error;
    ASSERT_TRUE(writeText(target, "written through", error)) << error;
    EXPECT_EQ(readFile(target), "written through");
    fileCalls().sync = failedSync;
    EXPECT_FALSE(writeText(target, "not written through", error));
    fileCalls() = systemFileCalls();
    EXPECT_EQ(error.rfind("cannot write the file: ", 0), 0u) << error;
    EXPECT_EQ(readFile(target), "written through");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"log.txt", "painted.ply"}));
}

// POSIX links made by the test's script (run_file_system_test.sh), which a
// Windows program cannot make under wine: link.ply leads to real.ply,
// loop.ply to itself.
TEST(WindowsFiles, ASaveThroughALinkWritesTheLinkedFileAndALoopIsRefused)
{
    const char* links = std::getenv("TALVENOR_LINK_FOLDER");
    if (links == nullptr) {
        GTEST_SKIP() << "TALVENOR_LINK_FOLDER is not set";
    }
    std::string folder = links;
    std::string error;
    ASSERT_TRUE(writeText(folder + "\\link.ply", "through the link", error)) << error;
    EXPECT_EQ(readFile(folder + "\\real.ply"), "through the link");
    EXPECT_FALSE(writeText(folder + "\\loop.ply", "x", error));
    EXPECT_EQ(error, "it is a symbolic link that leads round in a loop");
    // The script checks that link.ply is still a link.
}

TEST(WindowsFiles, TheSurfacesReportFileIsNamedAndComparedTheWindowsWay)
{
    std::string folder = freshFolder("report");
    CreateDirectoryA((folder + "\\data.v2").c_str(), nullptr);
    writeFile(folder + "\\Cube.PLY", "ply\n");
    writeFile(folder + "\\data.v2\\scan", "ply\n");
    struct Case {
        SessionFiles files;
        bool refused;
    };
    const Case cases[] = {
        {{{"--surface", folder + "\\Cube.PLY", FileRole::Surface}, {"--log", folder + "\\cube.TXT", FileRole::Log}},
            true},
        {{{"--surface", folder + "/data.v2\\scan", FileRole::Surface},
             {"--log", folder + "\\data.v2\\SCAN.txt", FileRole::Log}},
            true},
        {{{"--surface", folder + "\\data.v2\\scan", FileRole::Surface},
             {"--log", folder + "\\data.txt", FileRole::Log}},
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[1].path);
        std::ostringstream problems;
        EXPECT_EQ(checkSessionFiles(c.files, problems), !c.refused) << problems.str();
        EXPECT_EQ(
            problems.str().find("is the file the plug-in writes the header report of --surface") != std::string::npos,
            c.refused)
            << problems.str();
    }
}

// The plug-in writes its report in place: a report name that is the surface
// under another name (a hard link), or a read-only file, is refused.
TEST(WindowsFiles, AReportFileThePlugInMayNotWriteIsRefused)
{
    std::string folder = freshFolder("report-link");
    writeFile(folder + "\\cube.ply", "ply\n");
    writeFile(folder + "\\other.ply", "ply\n");
    writeFile(folder + "\\other.txt", "the user's notes");
    ASSERT_TRUE(CreateHardLinkA((folder + "\\cube.txt").c_str(), (folder + "\\cube.ply").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA((folder + "\\other.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        const char* surface;
        const char* problem;
    };
    const Case cases[] = {
        {"cube.ply", "are the same file (a link); the report would destroy the surface"},
        {"other.ply", "cannot be written: the file is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        std::ostringstream problems;
        SessionFiles files = {{"--surface", folder + "\\" + c.surface, FileRole::Surface}};
        EXPECT_FALSE(checkSessionFiles(files, problems));
        EXPECT_NE(problems.str().find(c.problem), std::string::npos) << problems.str();
    }
    SetFileAttributesA((folder + "\\other.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Every module of the process is a file it holds: the program itself and
// the system's libraries, however spelled.
TEST(WindowsFiles, NoOutputMayBeALoadedModule)
{
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    ASSERT_GT(length, 0u);
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    std::string kernel = std::string(system) + "\\KERNEL32.DLL";
    for (const std::string& path : {std::string(program, length), kernel}) {
        SCOPED_TRACE(path);
        std::string module;
        EXPECT_TRUE(isLoadedModule(path, module));
        std::ostringstream problems;
        SessionFiles files = {{"--log", path, FileRole::Log}};
        EXPECT_FALSE(checkOutputsAreNotLoaded(files, problems));
        EXPECT_NE(problems.str().find("which this program has loaded; nothing is written over it"), std::string::npos)
            << problems.str();
    }
    std::string module;
    EXPECT_FALSE(isLoadedModule(freshFolder("not-loaded") + "\\view.png", module));
}

// The reserved device names open a device in any folder, with any
// extension, trailing dots or spaces: refused by name before anything is
// opened, and a log may go to NUL or CON as natively to /dev/null or a
// terminal.
TEST(WindowsFiles, DeviceNamesAreRefusedBeforeTheyAreOpened)
{
    std::string folder = freshFolder("devices");
    struct Case {
        SessionFile file;
        const char* device; // empty: taken
    };
    const Case cases[] = {
        {{"--surface", folder + "\\nul.ply", FileRole::Surface}, "NUL"},
        {{"--surface", folder + "\\NUL", FileRole::Surface}, "NUL"},
        {{"--answers", "con.txt", FileRole::Answers}, "CON"},
        {{"--snapshot", folder + "\\Nul..png", FileRole::Snapshot}, "NUL"},
        {{"--snapshot", folder + "\\con .png", FileRole::Snapshot}, "CON"},
        {{"--transcript", folder + "/nul.tar.gz", FileRole::Transcript}, "NUL"},
        {{"--log", "NUL", FileRole::Log}, ""},
        {{"--log", "con", FileRole::Log}, ""},
        {{"--snapshot", folder + "\\null.png", FileRole::Snapshot}, ""},
        {{"--snapshot", folder + "\\console.png", FileRole::Snapshot}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.path);
        std::ostringstream problems;
        bool taken = checkSessionFiles({c.file}, problems);
        EXPECT_EQ(taken, *c.device == '\0') << problems.str();
        if (*c.device != '\0') {
            EXPECT_EQ(problems.str(), std::string("Talvenor: ") + c.file.option + " \"" + c.file.path +
                                          "\" is a device (" + c.device + "), not a regular file\n");
        }
    }
    // A save or a read that gets past the name still meets the handle's type.
    std::string error;
    EXPECT_FALSE(writeText(folder + "\\nul.ply", "x", error));
    EXPECT_EQ(error, "it is a device (NUL), not a regular file");
}

} // namespace
