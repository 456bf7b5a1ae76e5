// The transcript's file: written beside its target and put in place only
// when finished, added to by other writers in between, and on any failure
// the target left as it was with nothing left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/files/file_system.h"
#include "host/files/system_error.h"
#include "host/transcript/transcript_file.h"
#include "test_files.h"

namespace {

using namespace talvenor;

class TranscriptFileTest : public testing::Test {
protected:
    void TearDown() override { fileCalls() = systemFileCalls(); }
};

TEST_F(TranscriptFileTest, LinesReachTheTargetOnlyWhenFinished)
{
    std::string folder = freshFolder("transcript-file");
    std::string target = folder + "/calls.jsonl";
    writeFile(target, "the previous transcript\n");
    TranscriptFile file;
    std::string error;
    ASSERT_TRUE(file.create(target, error)) << error;
    file.writeLine(R"({"call":"tvShowLogTab","result":1})");
    // Each line is in the temporary file as soon as it is written, so that a
    // crash loses none; the target is untouched until the end.
    EXPECT_EQ(readFile(file.temporaryPath()), "{\"call\":\"tvShowLogTab\",\"result\":1}\n");
    EXPECT_EQ(readFile(target), "the previous transcript\n");
    EXPECT_EQ(folderOf(file.temporaryPath()), folder);

    // Another writer (a validator's child process) adds lines while the
    // owner has the file closed; the owner goes on after them.
    file.close();
    {
        TranscriptFile child;
        ASSERT_TRUE(child.appendTo(file.temporaryPath(), error)) << error;
        child.writeLine("{\"run\":1}");
    }
    ASSERT_TRUE(file.reopen());
    file.writeLine("{\"ended\":\"crashed\"}");
    // A writer that was ended in the middle of a line: the next line still
    // begins a line of its own.
    file.close();
    {
        std::FILE* child = std::fopen(file.temporaryPath().c_str(), "ab");
        ASSERT_NE(child, nullptr);
        std::fputs("{\"call\":\"tvLo", child);
        std::fclose(child);
    }
    ASSERT_TRUE(file.reopen());
    file.writeLine("{\"ended\":\"hung\"}");
    ASSERT_TRUE(file.finish(error)) << error;
    EXPECT_FALSE(file.failed());
    EXPECT_EQ(readFile(target), "{\"call\":\"tvShowLogTab\",\"result\":1}\n{\"run\":1}\n{\"ended\":\"crashed\"}\n"
                                "{\"call\":\"tvLo\n{\"ended\":\"hung\"}\n");
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"calls.jsonl"});
}

TEST_F(TranscriptFileTest, AnUnfinishedTranscriptLeavesNothing)
{
    std::string folder = freshFolder("transcript-unfinished");
    {
        TranscriptFile file;
        std::string error;
        ASSERT_TRUE(file.create(folder + "/calls.jsonl", error)) << error;
        file.writeLine("{}");
    }
    EXPECT_TRUE(namesIn(folder).empty());
}

int flushDiskFull(std::FILE*)
{
    errno = ENOSPC;
    return EOF;
}

bool replaceRefused(const std::string&, const std::string&, std::string& error)
{
    error = "permission denied";
    return false;
}

TEST_F(TranscriptFileTest, AFailureIsToldInWordsAndTheOldFileKept)
{
    FileCalls badFlush = systemFileCalls();
    badFlush.flush = flushDiskFull;
    FileCalls badRename = systemFileCalls();
    badRename.replace = replaceRefused;
    struct Step {
        const char* what;
        FileCalls calls;
        bool failsAtWrite;
        std::string reason;
    };
    const Step steps[] = {
        {"flush", badFlush, true, systemErrorText(ENOSPC)},
        {"rename", badRename, false, "cannot put the file in place: permission denied"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::string folder = freshFolder("transcript-failure");
        std::string target = folder + "/calls.jsonl";
        writeFile(target, "kept\n");
        TranscriptFile file;
        std::string error;
        ASSERT_TRUE(file.create(target, error)) << error;
        fileCalls() = step.calls;
        file.writeLine("{\"call\":\"tvShowLogTab\",\"result\":1}");
        file.writeLine("{\"call\":\"tvShowLogTab\",\"result\":1}");
        EXPECT_EQ(file.failed(), step.failsAtWrite);
        EXPECT_FALSE(file.finish(error));
        fileCalls() = systemFileCalls();
        EXPECT_EQ(error, step.reason);
        EXPECT_EQ(readFile(target), "kept\n");
        EXPECT_EQ(namesIn(folder), std::vector<std::string> {"calls.jsonl"});
    }
}

TEST_F(TranscriptFileTest, ATargetThatIsNoRegularFileIsRefused)
{
    std::string folder = freshFolder("transcript-folder");
    TranscriptFile file;
    std::string error;
    EXPECT_FALSE(file.create(folder, error));
    EXPECT_EQ(error, "the target is a folder");
    EXPECT_FALSE(file.create(folder + "/missing/calls.jsonl", error));
    EXPECT_EQ(error.rfind("cannot create a file in the folder \"" + folder + "/missing\": ", 0), 0u) << error;
}

} // namespace
