/*
 * Checks the header report from record to text file: how the text is built, how the target name
 * follows from the surface's name, and what is logged when building or writing fails. Some tests
 * call headerReportText, writeHeaderReport or the name helpers directly; others script menu answer
 * 2 or 5 and go through runTool. Both kinds compare the fake host's call list as a whole, so an
 * extra or missing log line fails them. The surface has to be scripted before its record is
 * fetched, and loops that use the host reset it between cases.
 */
#include "tools/header_report.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tooltest::afterMenu;
using tooltest::expectedReport;
using tooltest::logLine;
using tooltest::scriptSurface;

const std::string confirmation =
    "Header information of file saved to text.\nIt is located in the same folder as the surface file.";
const std::string buildError = "Error while printing current SRF header data to ascii";

// A file that cannot be opened reads as an empty string, so a missing report shows up as a content
// mismatch and not as an error of its own.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // In one piece: a byte at a time is slow in an unoptimised build.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The record a run would fetch: the fake's header with its pointers set.
SrfHeader fetchedRecord()
{
    // Starts zeroed, so a field the fake does not fill has a known value.
    SrfHeader record {};
    // HostFunctions is filled by the binding, so this has to come before the call through it.
    EXPECT_TRUE(fakeHostBind());
    HostFunctions.tvGetCurrentSRF(&record);
    // Drops the fetch from the call list. Tests that use the record can then expect exactly the
    // lines their own call logs, or none at all.
    fakeHost().calls.clear();
    return record;
}

// A fixture with a fresh temporary folder, which is also the current folder
// while the test runs.
class HeaderReportTest : public tooltest::FakeHostTest {
protected:
    // The folder name joins the process id and the test's name, so test processes running at the
    // same time do not share a folder.
    void SetUp() override
    {
        FakeHostTest::SetUp();
        ASSERT_TRUE(fakeHostBind());
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / ("chromira-report-" + std::to_string(getpid()) + "-" + info->name());
        // Clears leftovers of an earlier run that had the same process id; some tests list the
        // folder and expect a single file in it.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Has to be read before the folder changes, because TearDown returns to it.
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }

    void TearDown() override
    {
        // Leaves the folder before deleting it. Otherwise the process would stay in a folder that
        // no longer exists, and the next test's SetUp could not read its current path.
        fs::current_path(previous_);
        fs::remove_all(folder_);
        FakeHostTest::TearDown();
    }

    fs::path folder_;
    fs::path previous_;
};

TEST_F(HeaderReportTest, ReportOfARecordByteForByte)
{
    // The name as the host gives it, and the line the report prints for it. A null name prints as
    // "(null)" while an empty one leaves an empty line, so the two stay distinguishable.
    struct Case {
        const char* fileName;
        std::string nameLine;
    };
    const Case cases[] = {
        {"/data/left.srf", "/data/left.srf"},
        {nullptr, "(null)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLine);
        fakeHost().reset();
        scriptSurface(100, c.fileName);
        SrfHeader record = fetchedRecord();
        const char* report = headerReportText(&record);
        // One side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(report, expectedReport(c.nameLine));
        // Shrunk to its text; no log line.
        EXPECT_LT(malloc_usable_size(const_cast<char*>(report)), 1024u);
        EXPECT_THAT(calls(), IsEmpty());
    }
}

TEST_F(HeaderReportTest, NumbersPrintAsSignedDecimalsAndSixDecimals)
{
    scriptSurface(100);
    SrfHeader record = fetchedRecord();
    record.numVertices = -1;
    record.numTriangles = INT32_MIN;
    record.meshCenterX = 16777217.0f; // rounds to 16777216 as a float
    record.meshCenterY = 0.1f;        // 0.100000001490116 once widened
    // Rounds to zero at six decimals but keeps its sign, hence "-0.000000" in the expected line.
    record.meshCenterZ = -0.0000004f;
    record.numStripElements = 2147483647;
    record.useStrips = -7;
    const std::string report = headerReportText(&record);
    EXPECT_NE(report.find("Number of vertices: -1\nNumber of triangles: -2147483648\n"), std::string::npos);
    EXPECT_NE(report.find("Mesh center: X: 16777216.000000, Y: 0.100000, Z: -0.000000\n"), std::string::npos);
    EXPECT_NE(report.find("Number of triangle strip elements: 2147483647\nUse strips: -7\n"), std::string::npos);
}

// A null record is a normal input here: the caller gets a fixed text, not a null pointer, and can
// log or write it like a report.
TEST_F(HeaderReportTest, MissingRecordGivesTheFixedTextAndLogsNothing)
{
    EXPECT_STREQ(headerReportText(nullptr), "No SRF content present.\n");
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(HeaderReportTest, FunctionTwoLogsTheWholeReportInOneCall)
{
    scriptSurface(100);
    // The first integer answer is the menu choice; function 2 asks for nothing more.
    fakeHost().integerAnswers = {2};
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine(expectedReport("/data/left.srf"))})));
}

TEST_F(HeaderReportTest, FunctionFiveWritesTheFileAndConfirmsWithoutLoggingTheReport)
{
    const std::string surface = (folder_ / "left.srf").string();
    scriptSurface(100, surface.c_str());
    fakeHost().integerAnswers = {5};
    EXPECT_TRUE(runTool(fakeHostBind));
    // The confirmation is the single line after the menu. The report text itself must not appear
    // in the log when it goes to the file.
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine(confirmation)})));
    EXPECT_EQ(readFile(folder_ / "left.txt"), expectedReport(surface));
}

// The old content is longer than the new one on purpose. "short report\n" has 13 bytes, so writing
// over the 5000 bytes without truncating would leave 4987 of the x's behind it.
TEST_F(HeaderReportTest, WritingAgainReplacesTheFile)
{
    const fs::path target = folder_ / "left.txt";
    {
        // The temporary stream closes at the end of this statement, so the old content is on disk
        // before the report is written.
        std::ofstream(target) << std::string(5000, 'x');
    }
    scriptSurface(100, (folder_ / "left.srf").c_str());
    SrfHeader record = fetchedRecord();
    // The record supplies the file name and the second argument the content, so any text can stand
    // in for a real report.
    writeHeaderReport(&record, "short report\n");
    EXPECT_EQ(readFile(target), "short report\n");
    writeHeaderReport(&record, "second\n");
    EXPECT_EQ(readFile(target), "second\n");
    EXPECT_THAT(calls(), ElementsAre(logLine(confirmation), logLine(confirmation)));
}

TEST_F(HeaderReportTest, TextFileNames)
{
    struct Case {
        const char* name;
        const char* stripped;
        const char* replaced;
    };
    // The extension starts at the last dot, but just when that dot comes after the last separator
    // of either kind. In "maps.v2\\sub/left." the last separator is the slash and the final dot
    // follows it, so the dot goes; in "maps.v2/sub\\left" the one dot lies before the backslash,
    // so the name is kept whole. A name that is only an extension strips to an empty text, whereas
    // an empty or null name becomes two quote characters.
    const Case cases[] = {
        {"left.srf", "left", "left.txt"},
        {"left.old.srf", "left.old", "left.old.txt"},
        {"left.", "left", "left.txt"},
        {"left", "left", "left.txt"},
        {".srf", "", ".txt"},
        {"", "''", "''.txt"},
        {nullptr, "''", "''.txt"},
        {"maps/left.srf", "maps/left", "maps/left.txt"},
        // A dot in a folder name is no extension, with either separator.
        {"maps.v2/left", "maps.v2/left", "maps.v2/left.txt"},
        {"maps.v2\\left", "maps.v2\\left", "maps.v2\\left.txt"},
        {"/data/maps.v2/left.old.srf", "/data/maps.v2/left.old", "/data/maps.v2/left.old.txt"},
        {"C:\\maps.v2\\left.srf", "C:\\maps.v2\\left", "C:\\maps.v2\\left.txt"},
        {"maps.v2\\sub/left.", "maps.v2\\sub/left", "maps.v2\\sub/left.txt"},
        {"maps.v2/sub\\left", "maps.v2/sub\\left", "maps.v2/sub\\left.txt"},
        {"maps.v2/.srf", "maps.v2/", "maps.v2/.txt"},
        {"maps.v2\\.srf", "maps.v2\\", "maps.v2\\.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        char* stripped = stripExtension(c.name);
        char* replaced = replaceExtension(c.name, ".txt");
        EXPECT_STREQ(stripped, c.stripped);
        EXPECT_STREQ(replaced, c.replaced);
        // Both helpers return memory the caller owns and releases with free, not delete.
        std::free(stripped);
        std::free(replaced);
    }
}

TEST_F(HeaderReportTest, ReportFilesLandBesideTheSurfaceFile)
{
    // Names without a folder resolve against the current folder, which the
    // fixture makes the temporary one.
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"left.srf", "left.txt"},
        {"left.old.srf", "left.old.txt"},
        {"left.", "left.txt"},
        {"left", "left.txt"},
        {".srf", ".txt"},
        {"", "''.txt"},
        {nullptr, "''.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        // Emptied, not removed: the folder is the current one.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            fs::remove_all(entry.path());
        }
        fakeHost().reset();
        // The names are relative, so the surface needs no file on disk: only its name decides
        // where the report goes.
        scriptSurface(100, c.name);
        SrfHeader record = fetchedRecord();
        writeHeaderReport(&record, "report\n");
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            files.push_back(entry.path().filename().string());
        }
        // Matches the whole folder listing, so a report under a wrong name, or a second file
        // beside it, fails here.
        EXPECT_THAT(files, ElementsAre(c.file));
        EXPECT_EQ(readFile(folder_ / c.file), "report\n");
        EXPECT_THAT(calls(), ElementsAre(logLine(confirmation)));
    }
}

TEST_F(HeaderReportTest, ADotInAFolderNameKeepsTheReportInTheSurfacesFolder)
{
    // data.v2/scan: the report is data.v2/scan.txt, not data.txt beside
    // the folder.
    fs::create_directories(folder_ / "data.v2");
    {
        // This is where the report would land if the name were cut at the dot in "data.v2". Its
        // content is checked at the end to show that it was left alone.
        std::ofstream(folder_ / "data.txt") << "unrelated";
    }
    const std::string surface = (folder_ / "data.v2" / "scan").string();
    scriptSurface(100, surface.c_str());
    fakeHost().integerAnswers = {5};
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine(confirmation)})));
    EXPECT_EQ(readFile(folder_ / "data.v2" / "scan.txt"), expectedReport(surface));
    EXPECT_EQ(readFile(folder_ / "data.txt"), "unrelated");
}

TEST_F(HeaderReportTest, TheReportNeverReplacesTheSurfaceItDescribes)
{
    // A surface whose extension already is ".txt" is its own report file.
    const char* names[] = {"scan.txt", "maps.v2/scan.txt", "maps.v2\\scan.txt", ".txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fakeHost().reset();
        fs::create_directories(folder_ / "maps.v2");
        {
            // On a POSIX system the backslash is an ordinary character, so "maps.v2\\scan.txt" is
            // a file directly in the temporary folder and not one inside maps.v2.
            std::ofstream(folder_ / name) << "the surface";
        }
        scriptSurface(100, name);
        fakeHost().integerAnswers = {5};
        EXPECT_TRUE(runTool(fakeHostBind));
        // The refusal replaces the confirmation, and the run still returns true.
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine(std::string("Could not write the header "
                                                                             "information to ") +
                                                                 name + ": it is the surface file itself.")})));
        EXPECT_EQ(readFile(folder_ / name), "the surface");
    }

    // Names compare exactly here: scan.TXT's report is the other file
    // scan.txt, which is written.
    fakeHost().reset();
    {
        // Needs a file system that tells upper from lower case, as is usual on Linux; otherwise
        // both names would be one file.
        std::ofstream(folder_ / "scan.TXT") << "the surface";
    }
    scriptSurface(100, "scan.TXT");
    SrfHeader record = fetchedRecord();
    writeHeaderReport(&record, "report\n");
    EXPECT_THAT(calls(), ElementsAre(logLine(confirmation)));
    EXPECT_EQ(readFile(folder_ / "scan.TXT"), "the surface");
    EXPECT_EQ(readFile(folder_ / "scan.txt"), "report\n");
}

TEST_F(HeaderReportTest, AFileThatCannotBeCreatedIsReportedInsteadOfConfirmed)
{
    // The folder "missing" is never created, so opening the report in it fails with ENOENT.
    const std::string surface = (folder_ / "missing" / "left.srf").string();
    scriptSurface(100, surface.c_str());
    fakeHost().integerAnswers = {5};
    EXPECT_TRUE(runTool(fakeHostBind));
    const std::string target = (folder_ / "missing" / "left.txt").string();
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine(
                             "Could not write the header information to " + target + ": " + std::strerror(ENOENT))})));
    EXPECT_FALSE(fs::exists(target));
}

// Writes beyond a file size limit fail with EFBIG (the signal the kernel
// would send instead is ignored while the limit holds).
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, so no write can meet the limit while the
    // old signal action is in force.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Lowers the soft limit alone. The hard limit stays, which lets the destructor raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the steps in reverse: the limit goes back first, while the signal is still ignored.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_ {};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(HeaderReportTest, FailedWritesAreReportedInsteadOfConfirmed)
{
    // A short report fails when the close flushes it; a long one already in
    // the write.
    for (size_t length : {size_t {400}, size_t {1} << 20}) {
        SCOPED_TRACE(length);
        fakeHost().reset();
        scriptSurface(100, (folder_ / "left.srf").c_str());
        SrfHeader record = fetchedRecord();
        const std::string report(length, 'r');
        {
            // The inner scope ends the limit right after the write, so later file output, such as
            // the test framework's own, is not cut off at 100 bytes.
            FileSizeLimit limit(100);
            writeHeaderReport(&record, report.c_str());
        }
        // The error must be the only line: no confirmation may precede it, even when the text was
        // accepted and the failure came at the close.
        EXPECT_THAT(calls(), ElementsAre(logLine("Could not write the header information to " +
                                                 (folder_ / "left.txt").string() + ": " + std::strerror(EFBIG))));
    }
}

// The bytes of the report other than the file name; the working buffer holds
// a text of at most headerReportBufferSize - 1 bytes and its terminator.
size_t fixedReportLength()
{
    // An empty name leaves exactly the fixed text, so a report's full length is this plus the
    // length of the name.
    return expectedReport("").size();
}

TEST_F(HeaderReportTest, AReportThatFillsTheBufferExactlyIsWhole)
{
    // Makes the text headerReportBufferSize - 1 bytes long, which with the terminator uses the
    // buffer to its last byte. One more byte is the first case of the next test.
    const std::string name(headerReportBufferSize - 1 - fixedReportLength(), 'n');
    scriptSurface(100, name.c_str());
    SrfHeader record = fetchedRecord();
    const char* report = headerReportText(&record);
    EXPECT_EQ(report, expectedReport(name));
    EXPECT_EQ(std::strlen(report), headerReportBufferSize - 1);
    EXPECT_THAT(calls(), IsEmpty());
}

// The report is built from pieces that are added whole or not at all, and the first one that does
// not fit ends it. The name sits in the first piece, so its length decides where the cut falls.
TEST_F(HeaderReportTest, APieceThatDoesNotFitEndsTheReportAfterTheLastWholePiece)
{
    const std::string whole = expectedReport("");
    // Offsets are taken in the report without a name. For a real name, a later piece starts at its
    // offset plus the name's length.
    const size_t renderModeStart = whole.find("Render mode: ");
    const size_t piece3Start = whole.find("Number of triangles: ");
    const size_t piece2Start = whole.find("Number of vertices: ");
    struct Case {
        size_t nameLength;
        size_t keptFixedBytes; // of the fixed text, the pieces before the cut
    };
    // The second case gives pieces 1 and 2 a length of piece3Start plus the name, which is
    // headerReportBufferSize - 1. The last case makes piece 1 alone headerReportBufferSize bytes
    // long, one more than the terminator leaves room for.
    const Case cases[] = {
        // One byte too long: the last piece (render mode) is dropped.
        {headerReportBufferSize - fixedReportLength(), renderModeStart},
        // Pieces 1 and 2 fill the buffer exactly; piece 3 does not fit.
        {headerReportBufferSize - 1 - piece3Start, piece3Start},
        // Not even the first piece fits: the text is empty.
        {70000, 0},
        {headerReportBufferSize - piece2Start, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLength);
        fakeHost().reset();
        const std::string name(c.nameLength, 'n');
        scriptSurface(100, name.c_str());
        SrfHeader record = fetchedRecord();
        const char* report = headerReportText(&record);
        std::string full = expectedReport(name);
        // Zero is a special case: the name belongs to the first piece and is dropped with it, so
        // its length must not be added.
        const size_t keptLength = c.keptFixedBytes == 0 ? 0 : c.keptFixedBytes + c.nameLength;
        EXPECT_EQ(report, full.substr(0, keptLength));
        // Left unshrunk.
        EXPECT_GE(malloc_usable_size(const_cast<char*>(report)), headerReportBufferSize);
        EXPECT_THAT(calls(), ElementsAre(logLine(buildError)));
    }
}

// The error is logged while the text is built, hence before the report. A cut report is still
// shown, up to its last whole piece.
TEST_F(HeaderReportTest, FunctionTwoLogsTheErrorThenThePartialReport)
{
    const std::string name(headerReportBufferSize - fixedReportLength(), 'n');
    scriptSurface(100, name.c_str());
    fakeHost().integerAnswers = {2};
    EXPECT_TRUE(runTool(fakeHostBind));
    const std::string full = expectedReport(name);
    EXPECT_THAT(calls(),
        ElementsAreArray(afterMenu({logLine(buildError), logLine(full.substr(0, full.find("Render mode: ")))})));
}

} // namespace
