/*
 * Checks how the host tells files apart, replaces a file as a whole, and cleans up after itself.
 * The writing tests work in a fresh folder, go through writeFileSafely or TemporaryFile, then read
 * back the contents, mode bits and list of names, so a leftover temporary file shows as an extra
 * name. Faults and call order are checked by swapping entries in the table that fileCalls()
 * returns. That table is shared by the whole process, so the fixtures put the system's calls back
 * in TearDown. Tests that need another user or a deadly signal fork a child and judge it by its
 * exit status.
 */
#include "host/files/file_system.h"
#include "host/files/pending_files.h"

#include <gtest/gtest.h>

#include "test_files.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace talvenor;

// Two paths are one file when their identities compare equal. A hard link has a path of its own
// that nothing resolves to another, so cleaning up path text could not pass this test; the
// identity has to come from the file itself. other.ply has the same contents as mine.ply and must
// still differ.
TEST(FileIdentity, OneFileHoweverItIsSpelled)
{
    std::string folder = freshFolder("identity");
    std::filesystem::create_directories(folder + "/sub");
    writeFile(folder + "/mine.ply", "mesh");
    writeFile(folder + "/other.ply", "mesh");
    ASSERT_EQ(link((folder + "/mine.ply").c_str(), (folder + "/hard.ply").c_str()), 0);
    // The link's text is relative, so it is resolved from the folder that holds the link and not
    // from the test's working folder.
    std::filesystem::create_symlink("mine.ply", folder + "/soft.ply");
    FileIdentity mine = identityOf(folder + "/mine.ply");
    EXPECT_TRUE(mine.exists);
    for (const std::string& spelling : {folder + "/sub/../mine.ply", folder + "/./mine.ply", folder + "/hard.ply",
             folder + "/soft.ply", folder + "//mine.ply"}) {
        SCOPED_TRACE(spelling);
        EXPECT_TRUE(identityOf(spelling) == mine);
    }
    EXPECT_FALSE(identityOf(folder + "/other.ply") == mine);

    // A file yet to be made: its folder and its name.
    FileIdentity fresh = identityOf(folder + "/new.png");
    EXPECT_FALSE(fresh.exists);
    EXPECT_TRUE(identityOf(folder + "/sub/../new.png") == fresh);
    // The same name in another folder is another file, and so is another name in the same folder:
    // both parts count while the file is still to be made.
    EXPECT_FALSE(identityOf(folder + "/sub/new.png") == fresh);
    EXPECT_FALSE(identityOf(folder + "/new.ply") == fresh);

    FileIdentity unused;
    std::string error;
    // With the folder missing as well there is nothing to base an identity on, so the call fails
    // with a reason and does not return a made-up identity.
    EXPECT_FALSE(fileIdentity(folder + "/no-such-folder/x.png", unused, error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

TEST(FileIdentity, IncludesTheDevice)
{
    // The roots of the kernel's own file systems mostly share inode number 1:
    // equal numbers on two devices are two files.
    struct Found {
        std::string path;
        struct stat info;
    };
    std::vector<Found> roots;
    for (const char* path : {"/proc", "/sys", "/dev", "/dev/shm", "/dev/pts", "/run", "/tmp", "/"}) {
        struct stat info;
        // A path that this machine lacks is left out, so the list may hold fewer entries than are
        // named here.
        if (stat(path, &info) == 0) {
            roots.push_back({path, info});
        }
    }
    int pairs = 0;
    for (size_t a = 0; a < roots.size(); ++a) {
        FileIdentity first = identityOf(roots[a].path);
        EXPECT_EQ(first.device, static_cast<uint64_t>(roots[a].info.st_dev)) << roots[a].path;
        EXPECT_EQ(first.index, static_cast<uint64_t>(roots[a].info.st_ino)) << roots[a].path;
        for (size_t b = a + 1; b < roots.size(); ++b) {
            // Only pairs with equal inode numbers on different devices are of interest. Two paths
            // on one device with one inode number really are the same folder, and different inode
            // numbers would tell the two apart even if the device were ignored.
            if (roots[a].info.st_ino != roots[b].info.st_ino || roots[a].info.st_dev == roots[b].info.st_dev) {
                continue;
            }
            SCOPED_TRACE(roots[a].path + " and " + roots[b].path);
            ++pairs;
            EXPECT_FALSE(first == identityOf(roots[b].path));
            // A new file in each: two files too.
            EXPECT_FALSE(identityOf(roots[a].path + "/view.png") == identityOf(roots[b].path + "/view.png"));
        }
    }
    // Where the machine has no such pair, the same in numbers.
    FileIdentity here = identityOf(testing::TempDir());
    FileIdentity elsewhere = here;
    // Flipping the lowest bit is sure to change the device number, whatever it is, and leaves the
    // other fields equal, so the device alone must make the two differ.
    elsewhere.device ^= 1;
    EXPECT_FALSE(elsewhere == here);
    // The count may be 0 on some machines. Printing it shows whether the loop above compared
    // anything or only the altered copy was tested.
    std::cout << pairs << " pairs of folders with one inode number on two devices\n";
}

TEST(FileKind, TellsFilesFoldersAndTheRest)
{
    std::string folder = freshFolder("kind");
    writeFile(folder + "/file", "x");
    // Nothing has the pipe open for writing, so a fileKind that opened it for an ordinary read
    // would hang here. The kind has to be found without waiting on the file.
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    EXPECT_EQ(fileKind(folder + "/file"), FileKind::Regular);
    EXPECT_EQ(fileKind(folder), FileKind::Folder);
    EXPECT_EQ(fileKind(folder + "/pipe"), FileKind::Pipe);
    EXPECT_EQ(fileKind("/dev/null"), FileKind::Other);
    EXPECT_EQ(fileKind(folder + "/missing"), FileKind::Missing);
    EXPECT_STREQ(fileKindProblem(FileKind::Folder), "is a folder");
    EXPECT_STREQ(fileKindProblem(FileKind::Other), "is not a regular file");
}

TEST(FolderIsWritable, OnlyAFolderThatTakesNewFiles)
{
    std::string folder = freshFolder("writable");
    writeFile(folder + "/file", "x");
    std::string error;
    EXPECT_TRUE(folderIsWritable(folder, error)) << error;
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"file"}); // the probe is gone
    // A missing path and a path that is a plain file are both refused, but with different reasons,
    // so the user can tell which mistake was made.
    EXPECT_FALSE(folderIsWritable(folder + "/missing", error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(folderIsWritable(folder + "/file", error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
    EXPECT_EQ(folderOf("a/b/c.png"), "a/b");
    EXPECT_EQ(folderOf("c.png"), ".");
    EXPECT_EQ(folderOf("/c.png"), "/");
}

// writeFileSafely with `text` as the whole of the new file.
bool writeTextSafely(const std::string& path, const std::string& text, std::string& error)
{
    // The lambda hands back the result of file.write. When that write fails, the error names the
    // write's own cause, as the failure test below expects, and not the general message for
    // contents that could not be made.
    return writeFileSafely(
        path, [&](OutputFile& file) { return file.write(text.data(), text.size()); }, error);
}

TEST(WriteFileSafely, ReplacesTheTargetKeepingItsPermissionsAndFollowingLinks)
{
    std::string folder = freshFolder("replace");
    std::string target = folder + "/surface.ply";
    writeFile(target, "old contents");
    // Under the usual umask of 022 a newly made file would get 0644. Finding 0640 afterwards
    // therefore shows that the mode was copied from the old file.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(writeTextSafely(target, "new", error)) << error;
    EXPECT_EQ(readFile(target), "new");
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"surface.ply"});

    // Through a link the linked file is replaced; the link stays a link.
    std::filesystem::create_symlink("surface.ply", folder + "/link.ply");
    ASSERT_TRUE(writeTextSafely(folder + "/link.ply", "linked", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/link.ply"));
    EXPECT_EQ(readFile(target), "linked");

    // A new file in a new name.
    ASSERT_TRUE(writeTextSafely(folder + "/new.png", "", error)) << error;
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"link.ply", "new.png", "surface.ply"}));

    EXPECT_FALSE(writeTextSafely(folder, "x", error));
    EXPECT_EQ(error, "the target is a folder");
    // Renaming a new file over a device would, for a user allowed to do it, put a plain file where
    // the device was. The kind of the target must be checked before anything is replaced.
    EXPECT_FALSE(writeTextSafely("/dev/null", "x", error));
    EXPECT_EQ(error, "the target is not a regular file");
    EXPECT_FALSE(writeTextSafely(folder + "/missing/x.ply", "x", error));
    EXPECT_NE(error.find("cannot create a file in the folder"), std::string::npos) << error;
}

// Each step of a write made to fail in turn.
struct FailingStep {
    const char* what;
    FileCalls calls;
    // Compared with the start of the error only, so an entry may stop before wording that comes
    // from the system.
    const char* reason;
};

// Really writes the first half and then reports a short count, as fwrite does on a full disk. The
// temporary file is thus partly filled when the failure comes. errno is set last because the real
// fwrite may change it.
size_t writeHalfThenDiskFull(const void* data, size_t size, std::FILE* file)
{
    size_t half = std::fwrite(data, 1, size / 2, file);
    errno = ENOSPC;
    return half;
}

int flushTooBig(std::FILE*)
{
    errno = EFBIG;
    return EOF;
}

// The real close still takes place, or each run would leak the stream and its descriptor. errno is
// set afterwards, since fclose may overwrite it.
int closeFailing(std::FILE* file)
{
    std::fclose(file);
    errno = EIO;
    return EOF;
}

// Unlike the stdio replacements, this step gives its reason as text and not through errno, and the
// text must turn up in the final error.
bool replaceRefused(const std::string&, const std::string&, std::string& error)
{
    error = "permission denied";
    return false;
}

int syncFailing(std::FILE*)
{
    errno = EIO;
    return -1;
}

// TearDown runs even when an ASSERT leaves the test early, so a failing call is not carried into
// the tests that follow.
class WriteFileSafelyFailure : public testing::Test {
protected:
    void TearDown() override { fileCalls() = systemFileCalls(); }
};

// Breaks one step at a time and expects the same outcome for each: an error that names the step's
// cause, the old contents untouched and the target as the only name in the folder. The old file
// can survive them all because the target is not touched before the rename.
TEST_F(WriteFileSafelyFailure, LeavesTheOldFileAndNoTemporaryFile)
{
    // Each variant is a copy of the real calls with one entry exchanged, so the steps before the
    // broken one truly happen and leave something to clean up.
    FileCalls system = systemFileCalls();
    FileCalls halfWrite = system;
    halfWrite.write = writeHalfThenDiskFull;
    FileCalls badFlush = system;
    badFlush.flush = flushTooBig;
    FileCalls badClose = system;
    badClose.close = closeFailing;
    FileCalls badRename = system;
    badRename.replace = replaceRefused;
    FileCalls badSync = system;
    badSync.sync = syncFailing;
    const FailingStep steps[] = {
        {"write", halfWrite, "cannot write the file: the disk is full"},
        {"flush", badFlush, "cannot write the file: the file would be larger than allowed"},
        {"sync", badSync, "cannot write the file: "},
        {"close", badClose, "cannot write the file: "},
        {"rename", badRename, "cannot put the new file in place: permission denied"},
    };
    // Far more than a usual stdio buffer holds. With the halving write, 50000 bytes go into the
    // temporary file before the disk is said to be full.
    std::string big(100000, 'n');
    for (const FailingStep& step : steps) {
        SCOPED_TRACE(step.what);
        std::string folder = freshFolder("failure");
        std::string target = folder + "/painted.ply";
        writeFile(target, "the user's surface");
        fileCalls() = step.calls;
        std::string error;
        EXPECT_FALSE(writeTextSafely(target, big, error));
        // Put back before the checks, so the fault covers this one write and nothing the checks
        // do.
        fileCalls() = systemFileCalls();
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        EXPECT_EQ(error.rfind(step.reason, 0), 0u) << error;
        EXPECT_EQ(readFile(target), "the user's surface");
        EXPECT_EQ(namesIn(folder), std::vector<std::string> {"painted.ply"});
    }
    // The contents themselves failing.
    std::string folder = freshFolder("failure");
    std::string error;
    // Here no write fails; the callback itself gives up. The error then has its own wording, and
    // the file must not appear at all, not even empty.
    EXPECT_FALSE(writeFileSafely(
        folder + "/x.ply", [](OutputFile&) { return false; }, error));
    EXPECT_EQ(error, "cannot make the file's contents");
    EXPECT_TRUE(namesIn(folder).empty());
}

// The steps of a write to the disk, in the order they were made.
std::vector<std::string>& stepsMade()
{
    // One list for the whole process, as the noting functions are plain functions with no object
    // to keep state in. It outlives a test, so it has to be cleared before each recording.
    static std::vector<std::string> steps;
    return steps;
}

// Notes the step, then does the real work through systemFileCalls(). Going through fileCalls()
// instead would lead back to this function and never end.
size_t noteWrite(const void* data, size_t size, std::FILE* file)
{
    stepsMade().push_back("write");
    return systemFileCalls().write(data, size, file);
}
int noteSync(std::FILE* file)
{
    stepsMade().push_back("sync");
    return systemFileCalls().sync(file);
}
int noteClose(std::FILE* file)
{
    stepsMade().push_back("close");
    return systemFileCalls().close(file);
}
bool noteReplace(const std::string& from, const std::string& to, std::string& error)
{
    stepsMade().push_back("rename");
    return systemFileCalls().replace(from, to, error);
}
// The folder's path is part of the note, so the test also checks that the right folder is written
// through and not merely that some folder was.
bool noteSyncFolder(const std::string& folder, std::string& error)
{
    stepsMade().push_back("sync folder " + folder);
    return systemFileCalls().syncFolder(folder, error);
}
bool syncFolderFailing(const std::string&, std::string& error)
{
    error = "input/output error";
    return false;
}

// Records the order of the steps while the files are really written. Only the five calls replaced
// in SetUp are noted; a flush goes through unrecorded, which is why it is missing from the
// expected lists.
class DurableWrite : public testing::Test {
protected:
    void SetUp() override
    {
        stepsMade().clear();
        FileCalls noting = systemFileCalls();
        noting.write = noteWrite;
        noting.sync = noteSync;
        noting.close = noteClose;
        noting.replace = noteReplace;
        noting.syncFolder = noteSyncFolder;
        fileCalls() = noting;
    }
    void TearDown() override { fileCalls() = systemFileCalls(); }
};

// What is written reaches the disk before the rename, and the rename with
// its folder after: a power cut leaves the old file or the new one whole.
TEST_F(DurableWrite, TheFileReachesTheDiskBeforeTheRenameAndTheFolderAfter)
{
    std::string folder = freshFolder("durable");
    std::string error;
    ASSERT_TRUE(writeTextSafely(folder + "/saved.ply", "mesh", error)) << error;
    // The sync has to come before the close, while there is still an open stream to sync, and
    // before the rename, or the name could lead to contents that never reached the disk.
    std::vector<std::string> expected = {"write", "sync", "close", "rename", "sync folder " + folder};
    EXPECT_EQ(stepsMade(), expected);

    // A temporary file written line by line and closed in between (as the
    // transcript is) is written through once, at its end.
    stepsMade().clear();
    TemporaryFile temporary;
    ASSERT_TRUE(temporary.create(folder + "/calls.jsonl", error)) << error;
    int code = 0;
    ASSERT_TRUE(temporary.write("a\n", 2, code));
    // Closing in the middle must not sync: the list below has a bare write and close for this
    // part. A sync at each close would make a file written line by line slow.
    ASSERT_TRUE(temporary.close(code));
    // Append mode keeps the first line. Opening with "wb" would cut the file to nothing, and the
    // final contents would be only the second line.
    ASSERT_TRUE(temporary.reopen("ab", code));
    ASSERT_TRUE(temporary.write("b\n", 2, code));
    std::string reason;
    ASSERT_TRUE(temporary.putInPlace(reason)) << reason;
    // The first write and close come from the calls above, the second write from the reopened
    // file. Everything from the sync onwards is done by putInPlace.
    expected = {"write", "close", "write", "sync", "close", "rename", "sync folder " + folder};
    EXPECT_EQ(stepsMade(), expected);
    EXPECT_EQ(readFile(folder + "/calls.jsonl"), "a\nb\n");
}

// The folder is synced after the rename, so this failure comes when the new file is already in
// place. The call returns false although the target has the new contents: a caller must not take
// false to mean that the old file is still there, and the message says so.
TEST_F(DurableWrite, AFolderThatCannotBeWrittenThroughIsSaid)
{
    fileCalls().syncFolder = syncFolderFailing;
    std::string folder = freshFolder("durable-folder");
    std::string error;
    EXPECT_FALSE(writeTextSafely(folder + "/saved.ply", "mesh", error));
    EXPECT_EQ(error, "cannot put the new file in place: its folder cannot be written to the disk (input/output "
                     "error): the new file is in place but may not survive a power cut");
    EXPECT_EQ(readFile(folder + "/saved.ply"), "mesh");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"saved.ply"});
}

// Each way a temporary file ends: only putInPlace changes the target, and
// every other leaves the folder as it was; a symbolic link's file is the one
// replaced, from its own folder.
TEST(TemporaryFile, EndsPutInPlaceOrLeavesNothing)
{
    // EndedBySignal calls the cleanup function directly and raises no signal; the tests of
    // PendingFiles further down use real ones.
    enum class Ending { PutInPlace, Discard, GoneOutOfScope, EndedBySignal };
    const struct {
        const char* what;
        Ending ending;
    } endings[] = {
        {"put in place", Ending::PutInPlace},
        {"discarded", Ending::Discard},
        {"gone out of scope", Ending::GoneOutOfScope},
        {"removed as at a signal", Ending::EndedBySignal},
    };
    for (const auto& ending : endings) {
        for (bool named : {true, false}) {
            SCOPED_TRACE(ending.what);
            SCOPED_TRACE(named ? "named" : "unnamed where the file system allows it");
            std::string folder = freshFolder("temporary");
            // The link and its target are in different folders, so the test can see where the
            // temporary file is made. It must be beside the target, because a rename cannot cross
            // from one file system to another.
            std::string elsewhere = freshFolder("temporary-target");
            writeFile(elsewhere + "/surface.ply", "old");
            ASSERT_EQ(symlink((elsewhere + "/surface.ply").c_str(), (folder + "/link.ply").c_str()), 0);
            {
                // This object lives only in the inner block. Its destructor has run before the
                // names and contents are checked below, whichever ending was chosen.
                TemporaryFile temporary;
                std::string error;
                ASSERT_TRUE(temporary.create(folder + "/link.ply", error, named)) << error;
                EXPECT_TRUE(temporary.owned());
                // Asking for no name is only a wish: it also depends on the file system of the
                // target's folder. Such a file is reached through its descriptor's entry in
                // /proc/self/fd, while a named one has a path beside the target.
                bool unnamed = !named && unnamedFilesAllowed(elsewhere);
                EXPECT_EQ(folderOf(temporary.path()), unnamed ? std::string("/proc/self/fd") : elsewhere);
                int code = 0;
                ASSERT_TRUE(temporary.write("new", 3, code));
                ASSERT_TRUE(temporary.flush(code));
                // Closed and opened again, as the transcript is.
                ASSERT_TRUE(temporary.close(code));
                // A file without a name vanishes when its last descriptor is closed. For it to be
                // opened again here, something must have kept it open across the close above.
                ASSERT_TRUE(temporary.reopen("ab", code));
                // Counts surface.ply alone, or surface.ply and the temporary file when that has a
                // name.
                EXPECT_EQ(namesIn(elsewhere).size(), unnamed ? 1u : 2u);
                std::string reason;
                switch (ending.ending) {
                case Ending::PutInPlace:
                    EXPECT_TRUE(temporary.putInPlace(reason)) << reason;
                    // Once in place the file is no longer temporary. The empty path shows that
                    // there is nothing left for the destructor to remove.
                    EXPECT_TRUE(temporary.path().empty());
                    break;
                case Ending::Discard:
                    temporary.discard();
                    break;
                case Ending::GoneOutOfScope:
                    break;
                case Ending::EndedBySignal:
                    // The object is still alive here, so its destructor later meets a named file
                    // that is already gone and has to cope with that.
                    removePendingFiles();
                    EXPECT_NE(fileExists(temporary.path()), named);
                    break;
                }
            }
            bool placed = ending.ending == Ending::PutInPlace;
            EXPECT_EQ(readFile(elsewhere + "/surface.ply"), placed ? "new" : "old");
            EXPECT_EQ(namesIn(elsewhere), std::vector<std::string> {"surface.ply"});
            EXPECT_EQ(namesIn(folder), std::vector<std::string> {"link.ply"});
        }
    }
}

// A temporary file another process made is added to, and neither put in
// place nor removed.
TEST(TemporaryFile, AnothersFileIsAddedToAndLeftWhereItIs)
{
    std::string folder = freshFolder("temporary-other");
    TemporaryFile mine;
    std::string error;
    ASSERT_TRUE(mine.create(folder + "/out.jsonl", error)) << error;
    int code = 0;
    ASSERT_TRUE(mine.write("a\n", 2, code));
    // Closing pushes the first line out of the stream's buffer, so that it stands before the line
    // the other object appends.
    ASSERT_TRUE(mine.close(code));
    {
        TemporaryFile other;
        ASSERT_TRUE(other.openOthers(mine.path(), code));
        EXPECT_FALSE(other.owned());
        ASSERT_TRUE(other.write("b\n", 2, code));
        std::string reason;
        // Not owning the file, this object refuses to place it. Neither the discard below nor the
        // destructor may remove it, as the owner still needs it.
        EXPECT_FALSE(other.putInPlace(reason));
        other.discard();
    }
    EXPECT_EQ(readFile(mine.path()), "a\nb\n");
    std::string reason;
    // Both objects wrote to one and the same file, so the owner puts the other's line in place
    // along with its own.
    ASSERT_TRUE(mine.putInPlace(reason)) << reason;
    EXPECT_EQ(readFile(folder + "/out.jsonl"), "a\nb\n");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"out.jsonl"});
}

// The user and group nobody, which a superuser's test can become.
constexpr uid_t nobody = 65534;

// For the superuser the system allows writing whatever the mode says, and a rename asks only for
// rights on the folder. Neither would stop this write, so the mode bits themselves have to be
// looked at.
TEST(WriteFileSafely, RefusesAFileWhosePermissionsForbidWritingEvenForTheSuperuser)
{
    std::string folder = freshFolder("read-only");
    std::string target = folder + "/surface.ply";
    writeFile(target, "the user's surface");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    std::string error;
    EXPECT_FALSE(writeTextSafely(target, "new", error));
    EXPECT_EQ(error, "the file is read-only");
    // The question can also be asked without writing, and gets the same answer as the write
    // itself.
    EXPECT_FALSE(targetIsReplaceable(target, error));
    EXPECT_EQ(readFile(target), "the user's surface");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"surface.ply"});
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

TEST(WriteFileSafely, AReplacedFileKeepsItsModeBitsOwnerAndGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    }
    struct Owner {
        const char* name;
        uid_t user;
        gid_t group;
    };
    // Only the group differs from the writer's in the second: it is kept all
    // the same.
    const Owner owners[] = {{"another user and group", nobody, nobody}, {"another group", geteuid(), nobody}};
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.name);
        std::string folder = freshFolder("owner");
        std::string target = folder + "/surface.ply";
        writeFile(target, "old");
        ASSERT_EQ(chown(target.c_str(), owner.user, owner.group), 0);
        // The mode is set after the owner because chown may clear the set-group-ID bit, the 02000
        // in 02640.
        ASSERT_EQ(chmod(target.c_str(), 02640), 0);
        std::string error;
        ASSERT_TRUE(writeTextSafely(target, "new", error)) << error;
        EXPECT_EQ(readFile(target), "new");
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, owner.user);
        EXPECT_EQ(info.st_gid, owner.group);
        // The mask is 07777 here, not 0777 as in the tests above, so that the set-group-ID bit is
        // compared too.
        EXPECT_EQ(info.st_mode & 07777, 02640u);
    }
}

// Runs `check` in a child process that has become the user nobody; true
// when it returned true there.
bool asNobody(const std::function<bool()>& check)
{
    // The change of user cannot be undone, so it is made in a child. Only the exit status comes
    // back: an EXPECT that failed in there would not count in the parent, and variables the check
    // sets are lost with the child.
    pid_t child = fork();
    if (child == 0) {
        // The order matters: the groups go first and the user last, because after setuid the
        // process no longer has the right to change its groups. If a step fails, the check is not
        // run and the answer is false.
        bool ok = setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0 && check();
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which could
        // otherwise print output a second time.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WriteFileSafely, RefusesAFileThisUserMayNotWriteOrWhoseOwnerItCannotKeep)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the test becomes another user, which needs the superuser";
    }
    std::string folder = freshFolder("other-user");
    // The folder takes new files from anyone, so only the target's own
    // rules can stop the rename.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    // A folder higher up may still shut the other user out. The writes would then fail for that
    // reason and prove nothing about the target, so the test is skipped.
    if (!asNobody([&] { return access(folder.c_str(), W_OK | X_OK) == 0; })) {
        GTEST_SKIP() << "the test's folder cannot be reached by another user";
    }
    struct Case {
        const char* name;
        mode_t mode;
        const char* error;
    };
    // With 0644 the user nobody may only read root's file, so writing is refused outright. With
    // 0666 nobody may write it, but a new file would belong to nobody and the owner would be lost,
    // so that is refused with another reason.
    const Case cases[] = {
        {"private.ply", 0644, "this user may not write the file"},
        {"shared.ply", 0666, "the file belongs to another user or group, which a new file in its place would not keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = folder + "/" + c.name;
        writeFile(target, "root's file");
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        EXPECT_TRUE(asNobody([&] {
            std::string error;
            bool written = writeTextSafely(target, "nobody's", error);
            // The error is compared inside the child, as its text would not reach the parent.
            return !written && error == c.error;
        }));
        EXPECT_EQ(readFile(target), "root's file");
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        // Still owned by root, who made it: the file was neither replaced nor given away.
        EXPECT_EQ(info.st_uid, 0u);
    }
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"private.ply", "shared.ply"}));
}

// A rename onto the link's own path would turn the link into a plain file. These links have no
// file at their end that could be replaced instead, so the write is refused and the link stays.
// The two loop links point at each other, so following either comes to no end.
TEST(WriteFileSafely, ALinkThatLeadsNowhereIsRefusedAndStaysALink)
{
    std::string folder = freshFolder("links");
    std::filesystem::create_symlink("gone.ply", folder + "/dangling.ply");
    std::filesystem::create_symlink("loop-b.ply", folder + "/loop-a.ply");
    std::filesystem::create_symlink("loop-a.ply", folder + "/loop-b.ply");
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"dangling.ply", "it is a symbolic link to a file that does not exist"},
        {"loop-a.ply", "it is a symbolic link that leads round in a loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(writeTextSafely(folder + "/" + c.name, "x", error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + c.name));
    }
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"dangling.ply", "loop-a.ply", "loop-b.ply"}));
}

// A write replaces one name with a new file, while the other hard links go on leading to the old
// one. The count lets a caller know of them beforehand; a file yet to be made has none.
TEST(OtherNamesOf, CountsTheHardLinksAWriteLeavesWithTheOldContents)
{
    std::string folder = freshFolder("hard-links");
    writeFile(folder + "/one.ply", "old");
    EXPECT_EQ(otherNamesOf(folder + "/one.ply"), 0u);
    EXPECT_EQ(otherNamesOf(folder + "/new.ply"), 0u);
    ASSERT_EQ(link((folder + "/one.ply").c_str(), (folder + "/two.ply").c_str()), 0);
    ASSERT_EQ(link((folder + "/one.ply").c_str(), (folder + "/three.ply").c_str()), 0);
    std::filesystem::create_symlink("one.ply", folder + "/soft.ply");
    EXPECT_EQ(otherNamesOf(folder + "/one.ply"), 2u);
    // The count is that of the linked file: three hard links less the one in use make 2. The
    // symbolic link itself is not counted.
    EXPECT_EQ(otherNamesOf(folder + "/soft.ply"), 2u);
    std::string error;
    ASSERT_TRUE(writeTextSafely(folder + "/one.ply", "new", error)) << error;
    EXPECT_EQ(readFile(folder + "/one.ply"), "new");
    EXPECT_EQ(readFile(folder + "/two.ply"), "old");
    // one.ply now leads to a new file, so the old one keeps the names two.ply and three.ply: one
    // other name besides this.
    EXPECT_EQ(otherNamesOf(folder + "/two.ply"), 1u);
}

// A process ended by a signal while a save is half written leaves no
// temporary file, and ends with the status the signal gives.
TEST(PendingFiles, ASaveEndedByASignalLeavesNoTemporaryFile)
{
    // SIGKILL, which no handler sees, too where the file has no name until
    // it is put in place.
    bool unnamed = unnamedFilesAllowed(freshFolder("signal-unnamed"));
    std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
    if (unnamed) {
        // At SIGKILL no cleanup can run in the process, but the system drops a file without a name
        // when its last descriptor closes.
        signals.push_back(SIGKILL);
    }
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        std::string folder = freshFolder("signal");
        std::string target = folder + "/painted.ply";
        writeFile(target, "the user's surface");
        // The child sends one byte once its half is written. The parent waits for it, so the
        // signal cannot come before there is a temporary file to clean up.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            // Called in the child only, so the test process keeps its own signal handling.
            installPendingFileCleanup();
            std::string error;
            writeFileSafely(
                target,
                [&](OutputFile& f) {
                    f.write("half a surface", 14);
                    // Held open here until the signal comes.
                    (void)!write(ready[1], "r", 1);
                    // pause returns after a handler has run, so the loop keeps the save from being
                    // completed if the process outlives the signal.
                    for (;;) {
                        pause();
                    }
                    return true;
                },
                error);
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        // The target, and the temporary file unless it has no name.
        EXPECT_EQ(namesIn(folder).size(), unnamed ? 1u : 2u);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must die of the signal itself. A handler that cleaned up and then called exit
        // would show as an ordinary end, and a shell or parent process could not tell what
        // happened.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(namesIn(folder), std::vector<std::string> {"painted.ply"});
        EXPECT_EQ(readFile(target), "the user's surface");
    }
}

TEST(PendingFiles, ASignalIgnoredAtStartStaysIgnored)
{
    pid_t child = fork();
    if (child == 0) {
        // A program started with nohup finds SIGHUP ignored in this way. Installing a handler
        // regardless would let a closed terminal end it after all.
        signal(SIGHUP, SIG_IGN);
        installPendingFileCleanup();
        raise(SIGHUP);
        // Reached only if the signal did nothing, so the status 7 is the proof the parent looks
        // for.
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

} // namespace
