// Talvenor.exe as the real host is built: compiled for the MSVC C++ ABI, it
// loads Chromira.dll at run time and uses its tools in ordinary C++
// (tool->execute(), delete tool). It checks the texts, whole runs through
// the virtual execute, how tools end and whose heap their storage goes back
// to, that the library never releases host memory, and what a real process
// does around the library: threads, unloading and loading again, a stack
// aligned to 4 bytes only, host blocks that end at a no-access page.
//
//   Talvenor.exe PATH-OF-Chromira.dll     (run in a folder it may write to)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "checks.h"
#include "chromira_expectations.h"
#include "heap_watch.h"
#include "scripted_host.h"
#include "plugin_abi.h"
#include "plugin_library.h"
#include "runtime_support.h"
#include "stack_offset_call.h"
#include "win32_api.h"

// The host never ends a tool through its own operator delete: `delete tool`
// must reach the library's deleting destructor. Should a declaration of the
// interface lose its virtual destructor, these would be called instead.
namespace {
// Raised by both replaced operators below and expected to stay 0; checkEnding compares it after
// its deletes.
int hostOperatorDeletes = 0;
}
void operator delete(void* block) noexcept
{
    ++hostOperatorDeletes;
    free(block);
}
// The sized form, which the compiler may pick when it knows the object's size. Both forms count,
// so neither choice goes unnoticed.
void operator delete(void* block, size_t) noexcept
{
    ++hostOperatorDeletes;
    free(block);
}

namespace {

const char* const expectedMenu = "Please select one of the following functions:<P>"
                                 "1: Change colors of vertices <BR>"
                                 "2: Print the header information of the current surface to the Log tab <BR>"
                                 "3: Print a range of color values of the current surface to the Log tab <BR>"
                                 "4: Hexadecimal to decimal converter for HTML color codes <BR>"
                                 "5: Write header information of current surface to a text file <BR>";

// The header report of the host's surface (scripted_host.cpp), line ends as
// the plug-in writes them.
#define REPORT_TEXT(NL)                                                                                         \
    NL "SRF filename: " NL "surface.srf" NL "Number of vertices: 4" NL "Number of triangles: 4" NL              \
       "Mesh center: X: 128.000000, Y: -64.500000, Z: 0.000000" NL "Visible: 1" NL "Mesh curvature colors: " NL \
       "Concave red: 0.250000, green: 0.500000, blue: 0.750000" NL                                              \
       "Convex red: 0.125000, green: 0.375000, blue: 1.000000" NL                                               \
       "Mesh rotation X: 90.000000, Y: 0.500000, Z: -180.000000" NL "Number of triangle strip elements: 12" NL  \
       "Use strips: 0" NL "Render mode: 2" NL

// Every expected log begins with this line, its leading newline included.
const char* const started = "\nChromira> Started...\n";
// Function 1 logs these lines before it has a colour, so they are expected even in the run that is
// cancelled at the colour.
const char* const curvatureLines = "Number of vertices: 4\n"
                                   "Current convex components: R: 0.250000, G: 0.500000, B: 0.750000\n"
                                   "Current concave components: R: 0.125000, G: 0.375000, B: 1.000000\n";

// Shared by all the checks. Its handle and addresses hold only while this load of the module
// lasts; checkReload frees the module and assigns the whole structure anew.
PluginLibrary library;

// The copy lies in the host's own heap, so it outlives the library that owns the original. The
// caller frees it.
char* copyOf(const char* text)
{
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(size));
    memcpy(copy, text, size);
    return copy;
}

// `a` and `b` joined, in a buffer of the caller's.
const char* joined(char* buffer, size_t size, const char* a, const char* b, const char* c = "")
{
    // snprintf cuts and terminates the text at `size`, so a buffer that is too small shows up as a
    // text mismatch instead of an overrun.
    snprintf(buffer, size, "%s%s%s", a, b, c);
    return buffer;
}

// One run through the virtual execute with `answers`; every answer must be
// used.
template <size_t N> bool runTool(TalvenorPluginInterface* tool, const char* const (&answers)[N])
{
    // Reset before the run and not after it, so the callers can still read the log, the last
    // message and the saved name once this returns.
    host::resetRecord();
    host::setScript(answers);
    bool result = tool->execute();
    CHECK_NUMBER(host::answersLeft(), 0);
    CHECK(!host::record().scriptExhausted);
    CHECK_NUMBER(host::record().uncalledFunctionCalls, 0);
    return result;
}

// For runs that must end before the first prompt. It stands apart from runTool because that
// template takes its answers as an array, and an array cannot have zero elements.
bool runWithoutAnswers(TalvenorPluginInterface* tool)
{
    host::resetRecord();
    host::setScript(nullptr, 0);
    bool result = tool->execute();
    CHECK(!host::record().scriptExhausted);
    CHECK_NUMBER(host::record().uncalledFunctionCalls, 0);
    return result;
}

// Reads a whole file in binary mode into `buffer`; false when it is missing.
bool readFile(const char* name, char* buffer, size_t size)
{
    FILE* file = fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    // One byte is held back for the terminator. A longer file is cut at size - 1 bytes, so `size`
    // must be at least 1.
    size_t length = fread(buffer, 1, size - 1, file);
    buffer[length] = '\0';
    fclose(file);
    return true;
}

// Compares the host's own colour array, which the tool paints in place. The values are signed
// 32-bit numbers, so a stored 0xFFFFFFFE compares as -2.
void checkColors(int32_t c0, int32_t c1, int32_t c2, int32_t c3)
{
    const int32_t* colors = host::surface().colors;
    CHECK_NUMBER(colors[0], c0);
    CHECK_NUMBER(colors[1], c1);
    CHECK_NUMBER(colors[2], c2);
    CHECK_NUMBER(colors[3], c3);
}

// The text is compared once and the later calls only by pointer: the same address means the same
// text.
void checkTexts()
{
    checks::begin("the four texts, byte for byte, the same pointer on every call");
    struct Case {
        const char* name;
        PluginTextFunction function;
        const char* text;
    };
    const Case cases[] = {
        {"getPluginName", library.getPluginName, "Chromira"},
        {"getPluginDescription", library.getPluginDescription, expectedDescription},
        {"getAuthor", library.getAuthor, "<i>Ysolde Varnick, Quillfen</i>"},
        {"getHelpFile", library.getHelpFile, ""},
    };
    for (const Case& c : cases) {
        printf("  %s\n", c.name);
        const char* first = c.function();
        CHECK_TEXT(first, c.text);
        CHECK(c.function() == first);
        CHECK(c.function() == first);
    }
}

// One tool serves all the runs, and the host's surface is shared between them. Colours painted in
// one block are still there in the next unless resetColors runs, so the blocks depend on their
// order. The heap counts start before createPlugin and are read after the delete, so they cover
// the tool's whole life.
void checkRuns()
{
    checks::begin("whole runs through the virtual execute");
    host::setDocuments(true, true);
    host::resetColors();
    heap_watch::resetCounts();
    TalvenorPluginInterface* tool = library.createPlugin();
    CHECK(tool != nullptr);
    CHECK(tool->isAvailable());
    // Each joined call overwrites this buffer, which is why every expected text is compared before
    // the next is built.
    static char expected[4096];

    {
        printf("  the menu, function 4 with FF\n");
        const char* const answers[] = {"4", "FF"};
        CHECK(runTool(tool, answers));
        CHECK_NUMBER(host::record().logTabShown, 1);
        CHECK_TEXT(host::record().firstIntegerPrompt, expectedMenu);
        CHECK_NUMBER(host::record().firstIntegerBounds[0], 1);
        CHECK_NUMBER(host::record().firstIntegerBounds[1], 1);
        CHECK_NUMBER(host::record().firstIntegerBounds[2], 5);
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started,
                                           "The color entered in hexadecimal format is: FF\n"
                                           "The corresponding decimal value is: 255\n"));
    }
    {
        printf("  function 4 past 32 bits: the double sum rounds as IEEE doubles\n");
        // The number is 2^53 + 1, one more than a double can hold exactly. The sum rounds to 2^53,
        // whose low 32 bits are all zero, hence the expected 0. An exact integer sum would give 1.
        const char* const answers[] = {"4", "20000000000001"};
        CHECK(runTool(tool, answers));
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started,
                                           "The color entered in hexadecimal format is: 20000000000001\n"
                                           "The corresponding decimal value is: 0\n"));
    }
    {
        printf("  function 1 paints exactly its range, then saves\n");
        // In order: the function, the first and last vertex, the colour, yes to saving, and the
        // file name.
        const char* const answers[] = {"1", "1", "2", "80FF00", "y", "painted.srf"};
        CHECK(runTool(tool, answers));
        // Vertices 1 and 2 get 0x80FF00 + 0x3F000000 = 0x3F80FF00. Vertices 0 and 3 keep the
        // values from resetColors, which shows that both ends of the range are included and
        // nothing beyond them is touched.
        checkColors(0x10, 0x3F80FF00, 0x3F80FF00, 0x7FFFFFFF);
        CHECK_TEXT(host::record().lastMessage,
            "Please specify the range of vertices that should get a new color (number of vertices: 4)...");
        CHECK_NUMBER(host::record().windowUpdates, 1);
        CHECK_TEXT(host::record().savedAs, "painted.srf");
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started, curvatureLines,
                                           "The color entered in hexadecimal format is: 80FF00\n"
                                           "The corresponding decimal value is: 8453888\n"));
    }
    {
        printf("  function 1: the encoding adds 0x3F000000, carrying into the top byte\n");
        const char* const answers[] = {"1", "0", "0", "FFFFFFFF", "n"};
        CHECK(runTool(tool, answers));
        // 0xFFFFFFFF + 0x3F000000 is 0x13EFFFFFF, and 32 bits keep 0x3EFFFFFF. Only vertex 0 is in
        // the range; vertices 1 and 2 still hold the colour of the run before.
        checkColors(0x3EFFFFFF, 0x3F80FF00, 0x3F80FF00, 0x7FFFFFFF);
        CHECK_TEXT(host::record().savedAs, "");
    }
    {
        printf("  function 1 cancelled at the colour: nothing painted, still redrawn and saved after a yes\n");
        // Brings back the starting colours, so that the check after the run can tell an untouched
        // array from a painted one.
        host::resetColors();
        const char* const answers[] = {"1", "0", "3", "<cancel>", "y", "unchanged.srf"};
        CHECK(runTool(tool, answers));
        checkColors(0x10, 0x3F000001, -2, 0x7FFFFFFF);
        CHECK_NUMBER(host::record().windowUpdates, 1);
        CHECK_TEXT(host::record().savedAs, "unchanged.srf");
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started, curvatureLines));
    }
    {
        printf("  function 2 logs the header report\n");
        const char* const answers[] = {"2"};
        CHECK(runTool(tool, answers));
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started, REPORT_TEXT("\n"), "\n"));
    }
    {
        printf("  function 5 writes the report beside the surface file, in text mode\n");
        // A report left by an earlier run would let the read below succeed even if this run wrote
        // nothing.
        remove("surface.txt");
        const char* const answers[] = {"5"};
        CHECK(runTool(tool, answers));
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started,
                                           "Header information of file saved to text.\n"
                                           "It is located in the same folder as the surface file.\n"));
        static char written[4096];
        CHECK(readFile("surface.txt", written, sizeof written));
        // Text mode writes each newline as CR LF, and readFile reads in binary mode, so the
        // carriage returns are still there to compare.
        CHECK_TEXT(written, REPORT_TEXT("\r\n"));
    }
    {
        printf("  function 5 never replaces a surface whose name is its report's, ignoring case\n");
        // The report's name replaces the extension with .txt, giving Scan.txt. Windows file
        // systems normally ignore case, so that is the same file as Scan.TXT and writing the
        // report would destroy the surface.
        static char surfaceName[] = "Scan.TXT";
        const char* hostName = host::surface().header.fileName;
        host::surface().header.fileName = surfaceName;
        // A file with known contents takes the surface's place; finding the same text after the
        // run proves that it was not overwritten.
        FILE* file = fopen(surfaceName, "wb");
        CHECK(file != nullptr);
        if (file != nullptr) {
            fputs("the surface", file);
            fclose(file);
        }
        const char* const answers[] = {"5"};
        CHECK(runTool(tool, answers));
        CHECK_TEXT(host::record().log,
            joined(expected, sizeof expected, started,
                "Could not write the header information to Scan.txt: it is the surface file itself.\n"));
        static char kept[64];
        CHECK(readFile(surfaceName, kept, sizeof kept));
        CHECK_TEXT(kept, "the surface");
        remove(surfaceName);
        // The later runs of function 5 expect their report in surface.txt, so the host's own file
        // name has to come back.
        host::surface().header.fileName = hostName;
    }
    {
        printf("  a number outside the menu cancels\n");
        const char* const answers[] = {"0"};
        CHECK(runTool(tool, answers));
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started, "Process cancelled.\n"));
    }
    {
        printf("  no volume document: false, with a message\n");
        host::setDocuments(false, true);
        CHECK(!runWithoutAnswers(tool));
        CHECK_TEXT(host::record().lastMessage,
            "This plugin requires that a VMR document is available and selected in Talvenor.");
        CHECK_TEXT(host::record().log,
            joined(expected, sizeof expected, started, "Chromira> No VMR present, action cancelled.\n"));
        // Availability does not depend on the documents: isAvailable still answers true where
        // execute has just returned false.
        CHECK(tool->isAvailable());
    }
    {
        printf("  no surface: true, with a notice\n");
        host::setDocuments(true, false);
        CHECK(runWithoutAnswers(tool));
        CHECK_TEXT(host::record().log,
            joined(expected, sizeof expected, started, "No surface present. Functionality will not be available.\n"));
        // The checks that follow do not set the documents themselves; they rely on both being
        // present.
        host::setDocuments(true, true);
    }
    delete tool;

    checks::begin("the library releases only blocks it allocated");
    CHECK_NUMBER(heap_watch::counts().foreignReleases, 0);
    CHECK_NUMBER(heap_watch::counts().foreignReallocations, 0);
    // These two keep the zeros above from being empty: they show that the watch did see the
    // library allocate and release.
    CHECK(heap_watch::counts().allocations > 0);
    CHECK(heap_watch::counts().releases > 0);
}

// Reads the table pointer at the start of the object and takes entry 2, after execute and
// isAvailable. The tool must be a constructed one, since the entry is fetched through its table.
DeletingDestructor thirdEntry(TalvenorPluginInterface* tool)
{
    DeletingDestructor entry;
    memcpy(&entry, *reinterpret_cast<void* const* const*>(tool) + 2, sizeof entry);
    return entry;
}

void checkEnding()
{
    checks::begin("delete tool gives the storage back through the library's free");
    heap_watch::resetCounts();
    TalvenorPluginInterface* tool = library.createPlugin();
    CHECK(heap_watch::isLive(tool));
    TalvenorPluginInterface* other = library.createPlugin();
    CHECK(other != tool);
    delete tool;
    // Exactly one release, although two tools exist: the delete frees the tool's own block and
    // nothing else.
    CHECK_NUMBER(heap_watch::counts().releases, 1);
    CHECK(heap_watch::counts().lastReleased == tool);
    CHECK(!heap_watch::isLive(tool));
    CHECK_NUMBER(hostOperatorDeletes, 0);
    printf("  ending one tool leaves the other usable\n");
    const char* const answers[] = {"4", "FF"};
    CHECK(runTool(other, answers));
    CHECK(other->isAvailable());
    delete other;
    CHECK(heap_watch::counts().lastReleased == other);

    checks::begin("an explicit destructor call keeps the storage; the constructor builds a tool in it again");
    heap_watch::resetCounts();
    tool = library.createPlugin();
    // A virtual destructor called by name goes through the same third entry as delete, but with
    // flags 0, so the object ends and its block stays allocated.
    tool->~TalvenorPluginInterface();
    CHECK_NUMBER(heap_watch::counts().releases, 0);
    CHECK(heap_watch::isLive(tool));
    // The storage holds no tool at this point. The constructor has to run before the next virtual
    // call or delete, and it returns the address it was given.
    CHECK(library.construct(tool) == tool);
    CHECK(tool->isAvailable());
    CHECK(runTool(tool, answers));
    delete tool;
    // The count runs from before createPlugin, so it also requires that the run of function 4 in
    // between releases no block.
    CHECK_NUMBER(heap_watch::counts().releases, 1);
    CHECK(heap_watch::counts().lastReleased == tool);

    checks::begin("the third entry with flags 0 and 1, the values MSVC code passes");
    heap_watch::resetCounts();
    tool = library.createPlugin();
    // With flags 0 the entry only ends the object, so the count stays 0. After the constructor has
    // run again, flags 1 ends it and frees the block, and the count becomes 1. Both calls return
    // the tool's address.
    CHECK(thirdEntry(tool)(tool, 0) == tool);
    CHECK_NUMBER(heap_watch::counts().releases, 0);
    CHECK(library.construct(tool) == tool);
    CHECK(thirdEntry(tool)(tool, 1) == tool);
    CHECK_NUMBER(heap_watch::counts().releases, 1);
    CHECK(heap_watch::counts().lastReleased == tool);
    CHECK_NUMBER(hostOperatorDeletes, 0);
}

// Carries the tool to runOnThread and brings the result and the thread's id back. It lies on the
// starter's stack, which is sound because runThread returns only after the wait.
struct ThreadRun {
    TalvenorPluginInterface* tool;
    bool result;
    unsigned long thread;
};

// Does no work of its own: starting and ending a thread is enough to make the loader notify the
// modules in the process.
unsigned long __stdcall idleThread(void*)
{
    return 0;
}

// Does the steps of runTool without its checks; checkThreads makes them on the main thread once
// this one has ended.
unsigned long __stdcall runOnThread(void* argument)
{
    ThreadRun* run = static_cast<ThreadRun*>(argument);
    run->thread = GetCurrentThreadId();
    const char* const answers[] = {"4", "FF"};
    host::resetRecord();
    host::setScript(answers);
    run->result = run->tool->execute();
    return 0;
}

// Starts a thread and waits without a time limit, so a thread that hangs hangs the program. False
// means that the thread was not created or the wait failed; the thread's exit code is not read.
bool runThread(Win32ThreadStart start, void* argument)
{
    unsigned long id = 0;
    void* thread = CreateThread(nullptr, 0, start, argument, 0, &id);
    if (!CHECK(thread != nullptr)) {
        return false;
    }
    bool ended = WaitForSingleObject(thread, win32Infinite) == win32WaitObject0;
    CloseHandle(thread);
    return ended;
}

void checkThreads()
{
    checks::begin("a thread started and ended after loading changes nothing");
    const char* description = library.getPluginDescription();
    // The pointer alone would not show a text changed in place, so the contents are kept for
    // comparison too.
    char* before = copyOf(description);
    TalvenorPluginInterface* tool = library.createPlugin();
    CHECK(runThread(idleThread, nullptr));
    CHECK(runThread(idleThread, nullptr));
    CHECK(library.getPluginDescription() == description);
    CHECK_TEXT(library.getPluginDescription(), before);
    CHECK_TEXT(library.getPluginName(), "Chromira");
    const char* const answers[] = {"4", "FF"};
    CHECK(runTool(tool, answers));
    CHECK(host::record().log[0] != '\0' && strstr(host::record().log, "is: 255\n") != nullptr);

    checks::begin("execute on a thread other than the one that loaded the library");
    // The result starts as false, so a thread that never reached execute cannot pass the check on
    // it.
    ThreadRun run = {tool, false, 0};
    CHECK(runThread(runOnThread, &run));
    CHECK(run.result);
    CHECK(run.thread != GetCurrentThreadId());
    CHECK(host::record().callerThread == run.thread);
    CHECK(!host::record().callsFromOtherThreads);
    char expected[512];
    CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started,
                                       "The color entered in hexadecimal format is: FF\n"
                                       "The corresponding decimal value is: 255\n"));
    delete tool;
    free(before);
}

// The entries of a tool's table, for calls by address.
const void* tableEntry(TalvenorPluginInterface* tool, int index)
{
    return (*reinterpret_cast<void* const* const*>(tool))[index];
}

template <typename Function> const void* addressOf(Function function)
{
    // A function pointer cannot be turned into a data pointer with static_cast, so its bytes are
    // copied.
    const void* address;
    memcpy(&address, &function, sizeof address);
    return address;
}

// Returns the raw 32-bit result register, whatever the function's real return type. `self` is null
// for the plain functions, and `argumentCount` is 1 only for the deleting destructor, which takes
// the flags.
uint32_t callAt(const void* function, void* self, uint32_t argument, uint32_t argumentCount, uint32_t offset)
{
    uint32_t result = callWithStackOffset(function, self, argument, argumentCount, offset);
    // Confirms that the call really was made at the wanted offset; otherwise the checks on its
    // result would say nothing about alignment.
    CHECK_NUMBER(stackPointerAtCall % 16, offset);
    return result;
}

// 32-bit Windows code promises a called function only 4-byte stack alignment. An entry that uses
// aligned 16-byte stack slots must align the stack itself, or it faults at these offsets.
void checkStackAlignment()
{
    checks::begin("every entry called with the stack 4, 8 and 12 bytes past a 16-byte boundary");
    const uint32_t offsets[] = {4, 8, 12};
    for (uint32_t offset : offsets) {
        printf("  offset %u\n", offset);
        const PluginTextFunction texts[] = {
            library.getPluginName, library.getPluginDescription, library.getAuthor, library.getHelpFile};
        for (PluginTextFunction text : texts) {
            CHECK(callAt(addressOf(text), nullptr, 0, 0, offset) == reinterpret_cast<uintptr_t>(text()));
        }
        // Reset in each pass, so the release counts below belong to this offset's tool alone.
        heap_watch::resetCounts();
        auto* tool =
            reinterpret_cast<TalvenorPluginInterface*>(callAt(addressOf(library.createPlugin), nullptr, 0, 0, offset));
        if (!CHECK(tool != nullptr)) {
            // Without a tool there is no table to read the entries from, so only the remaining
            // offsets are tried.
            continue;
        }
        const void* execute = tableEntry(tool, 0);
        const void* isAvailable = tableEntry(tool, 1);
        const void* deleting = tableEntry(tool, 2);
        // A bool comes back in the low byte of the register and the upper bytes may hold anything,
        // hence the mask.
        CHECK_NUMBER(callAt(isAvailable, tool, 0, 0, offset) & 0xFF, 1);

        // Function 4: the hexadecimal digits summed in doubles.
        const char* const hexAnswers[] = {"4", "80000000"};
        host::resetRecord();
        host::setScript(hexAnswers);
        CHECK_NUMBER(callAt(execute, tool, 0, 0, offset) & 0xFF, 1);
        CHECK(strstr(host::record().log, "The corresponding decimal value is: -2147483648\n") != nullptr);
        CHECK_NUMBER(host::answersLeft(), 0);

        // Function 1: the painting loop over the whole surface.
        host::resetColors();
        const char* const paintAnswers[] = {"1", "0", "3", "FF", "n"};
        host::resetRecord();
        host::setScript(paintAnswers);
        CHECK_NUMBER(callAt(execute, tool, 0, 0, offset) & 0xFF, 1);
        // All four vertices are in the range 0 to 3, each getting 0xFF + 0x3F000000 = 0x3F0000FF.
        checkColors(0x3F0000FF, 0x3F0000FF, 0x3F0000FF, 0x3F0000FF);
        CHECK_NUMBER(host::answersLeft(), 0);

        // The third entry: flags 0 keeps the storage, the exported
        // constructor makes a tool of it again, flags 1 gives it back.
        CHECK(callAt(deleting, tool, 0, 1, offset) == reinterpret_cast<uintptr_t>(tool));
        CHECK_NUMBER(heap_watch::counts().releases, 0);
        CHECK(callAt(addressOf(library.construct), tool, 0, 0, offset) == reinterpret_cast<uintptr_t>(tool));
        CHECK(callAt(deleting, tool, 1, 1, offset) == reinterpret_cast<uintptr_t>(tool));
        CHECK_NUMBER(heap_watch::counts().releases, 1);
        CHECK(heap_watch::counts().lastReleased == tool);
    }
    // The last pass leaves every vertex painted; the starting colours are put back for the checks
    // that follow.
    host::resetColors();
}

// With the blocks placed this way, a read or write just past the last colour or the name's
// terminator faults at once instead of passing unnoticed.
void checkGuardedBlocks()
{
    checks::begin("the colour array and the file name end at a no-access page");
    TalvenorPluginInterface* tool = library.createPlugin();
    host::resetColors();
    {
        printf("  paint the last vertex\n");
        const char* const answers[] = {"1", "3", "3", "FF0000", "n"};
        CHECK(runTool(tool, answers));
        checkColors(0x10, 0x3F000001, -2, 0x3FFF0000);
    }
    {
        printf("  print up to it\n");
        // Relies on the block above: vertex 3 holds 0x3FFF0000, printed as 1073676288. The values
        // are printed as signed decimals, so vertex 2 shows as -2.
        const char* const answers[] = {"3", "0", "3"};
        CHECK(runTool(tool, answers));
        char expected[512];
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started,
                                           "Vertex: 0, value: 16\n"
                                           "Vertex: 1, value: 1056964609\n"
                                           "Vertex: 2, value: -2\n"
                                           "Vertex: 3, value: 1073676288\n"));
    }
    {
        printf("  one past the last vertex is refused, not read\n");
        // With four vertices the last valid number is 3, so 4 is the smallest one that must be
        // refused. The expected log has no vertex line at all, not even for the valid vertices 0
        // to 3.
        const char* const answers[] = {"3", "0", "4"};
        CHECK(runTool(tool, answers));
        char expected[512];
        CHECK_TEXT(host::record().log, joined(expected, sizeof expected, started,
                                           "Vertex number 4 is outside the range 0 to 3; nothing printed.\n"));
    }
    {
        printf("  the file name is read up to its end (function 5)\n");
        remove("surface.txt");
        const char* const answers[] = {"5"};
        CHECK(runTool(tool, answers));
        static char written[4096];
        CHECK(readFile("surface.txt", written, sizeof written));
        CHECK_TEXT(written, REPORT_TEXT("\r\n"));
    }
    delete tool;
    host::resetColors();
}

// Texts are copied first because pointers into the library cannot be read after it is unloaded.
// Only the address of the first description is kept, to be compared and not read.
void checkReload(const char* path)
{
    checks::begin("FreeLibrary and LoadLibraryA again give a fresh, identical library");
    char* name = copyOf(library.getPluginName());
    char* description = copyOf(library.getPluginDescription());
    char* author = copyOf(library.getAuthor());
    const char* firstDescription = library.getPluginDescription();
    CHECK(FreeLibrary(library.module) != 0);
    // FreeLibrary only lowers a reference count. A null handle here shows that the count reached
    // zero, so the next load starts from a fresh image and not from the one still mapped.
    CHECK(GetModuleHandleA("Chromira.dll") == nullptr);

    library = loadPluginLibrary(path);
    // The watch has to be set again, as the new load has a module handle and an import table of
    // its own.
    CHECK(heap_watch::watch(library.module));
    CHECK_TEXT(library.getPluginName(), name);
    CHECK_TEXT(library.getPluginDescription(), description);
    CHECK_TEXT(library.getPluginDescription(), expectedDescription);
    // The first load's text is never given back, so a text built again at
    // the second load lies elsewhere in the heap.
    CHECK(library.getPluginDescription() != firstDescription);
    CHECK(library.getPluginDescription() == library.getPluginDescription());
    CHECK_TEXT(library.getAuthor(), author);
    CHECK_TEXT(library.getHelpFile(), "");

    heap_watch::resetCounts();
    TalvenorPluginInterface* tool = library.createPlugin();
    CHECK(tool != nullptr && tool->isAvailable());
    const char* const answers[] = {"4", "FF"};
    CHECK(runTool(tool, answers));
    CHECK(strstr(host::record().log, "The corresponding decimal value is: 255\n") != nullptr);
    delete tool;
    // Shows that the second load works with the renewed watch: the delete is seen, and it frees
    // the tool's own block.
    CHECK(heap_watch::counts().lastReleased == tool);
    CHECK_NUMBER(heap_watch::counts().foreignReleases, 0);
    free(name);
    free(description);
    free(author);
}

} // namespace

// The program's entry point: there is no run-time start-up.
extern "C" void __cdecl hostStart()
{
    reportUnhandledExceptions();
    host::serve();
    const char* path = libraryPathArgument();
    // The host is already serving at this point, so its functions are ready before the library's
    // code runs.
    library = loadPluginLibrary(path);
    // Has to come before the checks: without the watch, the counts and isLive would say nothing
    // about the library's heap use.
    if (!heap_watch::watch(library.module)) {
        printf("the library's heap imports (malloc, calloc, realloc, free) were not found\n");
        exit(2);
    }
    checkTexts();
    checkRuns();
    checkEnding();
    checkThreads();
    checkStackAlignment();
    checkGuardedBlocks();
    // Goes last because it unloads the module that the other checks use. `path` is still valid, as
    // it points to static storage.
    checkReload(path);
    checks::finish("Talvenor.exe, loading Chromira.dll at run time");
}
