/*
 * Checks which lists of session files checkSessionFiles accepts or refuses, and how
 * headerReportFileOf turns a surface name into a report name. The tests of checkSessionFiles make
 * real files in a fresh folder, because the answer depends on what is on disk: a pipe, a folder,
 * or one file under two spellings. They build lists of option, path and role and hand them as a
 * table to expectProblems, which compares the outcome and the message. Afterwards they look at the
 * folder again, since a check must not create or change files.
 */
#include "host/cli/session_files_check.h"
#include "host/cli/report_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace talvenor;

// The files as main lists them: only those given, inputs first.
SessionFiles filesOf(const std::string& surface, const std::string& answers, const std::string& plugin,
    const std::string& log, const std::string& snapshot)
{
    // The check names the later of two clashing entries first, as in "--log ... and --plugin ...",
    // so this order shapes the expected messages. The plug-in and the snapshot are added even when
    // their paths are empty.
    SessionFiles files;
    if (!surface.empty()) {
        files.push_back({"--surface", surface, FileRole::Surface});
    }
    if (!answers.empty()) {
        files.push_back({"--answers", answers, FileRole::Answers});
    }
    files.push_back({"--plugin", plugin, FileRole::Plugin});
    if (!log.empty()) {
        files.push_back({"--log", log, FileRole::Log});
    }
    files.push_back({"--snapshot", snapshot, FileRole::Snapshot});
    return files;
}

// A fresh folder with the folder `sub` in it; its path with a separator
// after it.
std::string folderWith(const std::string& name, const std::string& sub)
{
    // `sub` has to exist for paths such as "sub/../new.png" to resolve; they give one file a
    // second spelling.
    std::string folder = freshFolder(name) + "/";
    std::filesystem::create_directories(folder + sub);
    return folder;
}

struct FilesCase {
    SessionFiles files;
    std::string problem; // empty: accepted
};

// Each case is accepted, saying nothing, exactly when it names no problem;
// a refused one says its problem.
template <size_t N> void expectProblems(const FilesCase (&cases)[N])
{
    for (const FilesCase& c : cases) {
        SCOPED_TRACE(c.problem);
        std::ostringstream problems;
        bool ok = checkSessionFiles(c.files, problems);
        EXPECT_EQ(ok, c.problem.empty());
        // An empty problem is found in any text, so for accepted rows this line checks nothing and
        // the next one demands silence.
        EXPECT_NE(problems.str().find(c.problem), std::string::npos) << problems.str();
        EXPECT_EQ(ok, problems.str().empty());
    }
}

TEST(CheckOptionFiles, RefusesWhatWouldDestroyOrCannotBeUsedNamingTheOptions)
{
    const std::string f = folderWith("option-files", "sub");
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // the check.
    std::ofstream(f + "mine.ply") << "ply\n";
    std::ofstream(f + "Chromira.so") << "module";
    // A pipe exists but is no regular file: it is accepted for --answers and refused for
    // --surface. Opening one for reading normally waits for a writer, so a check that did so would
    // hang here.
    ASSERT_EQ(mkfifo((f + "pipe").c_str(), 0600), 0);
    // The rows with "sub/.." name one file by two spellings, so comparing the texts would miss
    // them. new.png does not exist yet, so its two spellings must be matched without a file to
    // look at.
    const FilesCase cases[] = {
        {filesOf(f + "mine.ply", "", f + "Chromira.so", f + "log.txt", f + "view.png"), ""},
        {filesOf("", f + "pipe", f + "Chromira.so", "", f + "view.png"), ""},
        {filesOf("", "", f + "missing.so", "", f + "view.png"), ""}, // the loader reports it
        {filesOf(f + "pipe", "", f + "Chromira.so", "", f + "view.png"),
            "--surface \"" + f + "pipe\" is not a regular file"},
        {filesOf("", "", f + "Chromira.so", f + "sub/../Chromira.so", f + "view.png"),
            "--log \"" + f + "sub/../Chromira.so\" and --plugin \"" + f + "Chromira.so\" are the same file"},
        {filesOf("", "", f + "Chromira.so", f + "new.png", f + "sub/../new.png"),
            "--snapshot \"" + f + "sub/../new.png\" and --log \"" + f + "new.png\" are the same file"},
        {filesOf("", "", f + "Chromira.so", "", f + "sub"), "--snapshot \"" + f + "sub\" is a folder"},
        {filesOf("", "", f + "Chromira.so", "", f + "gone/view.png"), "does not exist"},
    };
    expectProblems(cases);
    // Nothing was created or changed on the way.
    EXPECT_FALSE(std::filesystem::exists(f + "log.txt"));
    EXPECT_FALSE(std::filesystem::exists(f + "new.png"));
    // "module" is six bytes, so this size shows that the plug-in named as --log was not emptied.
    EXPECT_EQ(std::filesystem::file_size(f + "Chromira.so"), 6u);
}

// The extension starts at the last dot after the last separator and becomes ".txt"; a name without
// one gets it appended. In "left.old.srf" only ".srf" goes, giving "left.old.txt", and an empty
// name gives "''.txt".
TEST(HeaderReportFile, ReplacesTheExtensionOfTheLastNameOnly)
{
    struct Name {
        const char* surface;
        const char* report;
    };
    const Name names[] = {
        {"left.srf", "left.txt"},
        {"left.old.srf", "left.old.txt"},
        {"left.", "left.txt"},
        {"left", "left.txt"},
        {".srf", ".txt"},
        {"", "''.txt"},
        {"scans/left.srf", "scans/left.txt"},
        // A dot in a folder's name starts no extension, after either separator.
        {"data.v2/scan", "data.v2/scan.txt"},
        {"data.v2\\scan", "data.v2\\scan.txt"},
        {"a.b\\c.d/scan", "a.b\\c.d/scan.txt"},
        {"data.v2/scan.ply", "data.v2/scan.txt"},
        {"data.v2\\.srf", "data.v2\\.txt"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.surface);
        EXPECT_EQ(headerReportFileOf(n.surface), n.report);
    }
}

TEST(CheckOptionFiles, RefusesASessionFileThatIsTheSurfacesReportFile)
{
    // A folder with a dot and a file without one: cutting at the last dot of the whole path would
    // turn "data.v2/scan" into "data.txt".
    const std::string f = folderWith("report-files", "data.v2");
    std::ofstream(f + "cube.ply") << "ply\n";
    std::ofstream(f + "cube.txt") << "2\n";
    std::ofstream(f + "data.v2/scan") << "ply\n";
    std::ofstream(f + "Chromira.so") << "module";
    std::ofstream(f + "program") << "program";
    // The common tail of the messages for cube.ply, whose report is cube.txt. It stops at "to";
    // the row for data.v2/scan spells out the rest.
    std::string cubeReport = " is the file the plug-in writes the header report of --surface \"" + f + "cube.ply\" to";
    // The lists are written out because filesOf would add a plug-in and a snapshot to each. Inputs
    // are refused as well as outputs, since writing the report would replace them.
    const FilesCase cases[] = {
        {{{"--surface", f + "cube.ply", FileRole::Surface}, {"--answers", f + "cube.txt", FileRole::Answers}},
            "--answers \"" + f + "cube.txt\"" + cubeReport},
        {{{"--surface", f + "cube.ply", FileRole::Surface}, {"--log", f + "data.v2/../cube.txt", FileRole::Log}},
            "--log \"" + f + "data.v2/../cube.txt\"" + cubeReport},
        {{{"--surface", f + "cube.ply", FileRole::Surface}, {"--snapshot", f + "./cube.txt", FileRole::Snapshot}},
            "--snapshot \"" + f + "./cube.txt\"" + cubeReport},
        {{{"--surface", f + "cube.ply", FileRole::Surface}, {"--plugin", f + "cube.txt", FileRole::Plugin}},
            "--plugin \"" + f + "cube.txt\"" + cubeReport},
        {{{"--surface", f + "cube.ply", FileRole::Surface}, {"the program", f + "cube.txt", FileRole::Program}},
            "the program \"" + f + "cube.txt\"" + cubeReport},
        {{{"--surface", f + "data.v2/scan", FileRole::Surface}, {"--log", f + "data.v2/scan.txt", FileRole::Log}},
            "--log \"" + f + "data.v2/scan.txt\" is the file the plug-in writes the header report of --surface \"" + f +
                "data.v2/scan\" to; each needs a file of its own"},
        // The report of data.v2/scan is no file of the parent folder.
        {{{"--surface", f + "data.v2/scan", FileRole::Surface}, {"--log", f + "data.txt", FileRole::Log}}, ""},
        {{{"--surface", f + "cube.ply", FileRole::Surface}, {"--log", f + "cube.log", FileRole::Log},
             {"--plugin", f + "Chromira.so", FileRole::Plugin}},
            ""},
    };
    expectProblems(cases);
    // data.txt was accepted as a log and still must not exist: checking creates no file.
    EXPECT_FALSE(std::filesystem::exists(f + "data.txt"));
    EXPECT_FALSE(std::filesystem::exists(f + "data.v2/scan.txt"));
}

// The validator's files: the plug-in and the program it runs are inputs,
// its report and transcript outputs written as new files beside their
// targets, none of them over another.
TEST(CheckOptionFiles, KeepsTheValidatorsReportApartFromItsInputs)
{
    const std::string f = folderWith("validator-files", "sub");
    std::ofstream(f + "Chromira.so") << "module";
    std::ofstream(f + "Talvenor.exe") << "program";
    auto validatorFiles = [&](const std::string& report, const std::string& transcript) {
        SessionFiles files = {
            {"--plugin", f + "Chromira.so", FileRole::Plugin}, {"the program", f + "Talvenor.exe", FileRole::Program}};
        // Added after the inputs, so a clash is worded as --report against the input.
        files.push_back({"--report", report, FileRole::Report});
        if (!transcript.empty()) {
            files.push_back({"--transcript", transcript, FileRole::Transcript});
        }
        return files;
    };
    // Two spellings of report.xml clash though that file does not exist. The last row checks its
    // message only up to the colon, leaving the reason after it open.
    const FilesCase cases[] = {
        {validatorFiles(f + "report.xml", f + "calls.jsonl"), ""},
        {validatorFiles(f + "sub/../Chromira.so", ""),
            "--report \"" + f + "sub/../Chromira.so\" and --plugin \"" + f + "Chromira.so\" are the same file"},
        {validatorFiles(f + "./Talvenor.exe", ""),
            "--report \"" + f + "./Talvenor.exe\" and the program \"" + f + "Talvenor.exe\" are the same file"},
        {validatorFiles(f + "report.xml", f + "sub/../report.xml"),
            "--transcript \"" + f + "sub/../report.xml\" and --report \"" + f + "report.xml\" are the same file"},
        {validatorFiles(f + "sub", ""), "--report \"" + f + "sub\" is a folder"},
        {validatorFiles(f + "gone/report.xml", ""), "--report \"" + f + "gone/report.xml\" cannot be written: "},
    };
    expectProblems(cases);
    EXPECT_FALSE(std::filesystem::exists(f + "report.xml"));
    EXPECT_EQ(std::filesystem::file_size(f + "Chromira.so"), 6u);
}

} // namespace
