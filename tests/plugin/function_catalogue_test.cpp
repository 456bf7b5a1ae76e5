// The function catalogue and the numbered list builder.
#include "plugin/function_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};

// Turns the malloc'ed block into a std::string and frees it, so tests can compare whole texts
// without owning memory. A null block fails the expectation but does not end the test: the result
// is then empty, and freeing null does nothing.
std::string build(const char* header, const int32_t* ids, int32_t count, bool html, const char* trailer)
{
    char* block = buildFunctionList(header, ids, count, html, trailer);
    EXPECT_NE(block, nullptr);
    std::string text = block ? block : "";
    std::free(block);
    return text;
}

TEST(FunctionName, NamesEveryIdAndOnlyThose)
{
    struct Case {
        int32_t id;
        const char* name;
    };
    // The rows cover the ids 1 to 5, their neighbours 0 and 6, and both ends of the int32_t range.
    // An id outside the catalogue gets a fixed text, not null.
    const Case cases[] = {
        {1, "Change colors of vertices"},
        {2, "Print the header information of the current surface to the Log tab"},
        {3, "Print a range of color values of the current surface to the Log tab"},
        {4, "Hexadecimal to decimal converter for HTML color codes"},
        {5, "Write header information of current surface to a text file"},
        {0, "Unknown function"},
        {6, "Unknown function"},
        {-1, "Unknown function"},
        {INT32_MIN, "Unknown function"},
        {INT32_MAX, "Unknown function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(functionName(c.id), nullptr);
        EXPECT_STREQ(functionName(c.id), c.name);
    }
}

TEST(FunctionCatalogue, ListsTheFiveFunctionsInIdOrder)
{
    ASSERT_EQ(functionCount, 5);
    // Positions count from 1 and the array from 0, hence the index position - 1. A user picks by
    // the printed position, so an id out of order would start another function than the one shown.
    for (int32_t position = 1; position <= functionCount; ++position) {
        EXPECT_EQ(functionIds[position - 1], position) << "the menu number is taken as the id";
    }
}

TEST(BuildFunctionList, HtmlFormOfTheMenu)
{
    // The header is closed by <P>, and each entry is its number, a colon, the name, a blank and
    // <BR>.
    EXPECT_EQ(build("Please select one of the following functions:", functionIds, functionCount, true, ""),
        "Please select one of the following functions:<P>"
        "1: Change colors of vertices <BR>"
        "2: Print the header information of the current surface to the Log tab <BR>"
        "3: Print a range of color values of the current surface to the Log tab <BR>"
        "4: Hexadecimal to decimal converter for HTML color codes <BR>"
        "5: Write header information of current surface to a text file <BR>");
}

TEST(BuildFunctionList, PlainFormKeepsTheBlankBeforeEveryLineFeed)
{
    // Here two line feeds stand for <P> and one for <BR>, while the blank that ends an entry
    // stays.
    EXPECT_EQ(build("Functions:", functionIds, functionCount, false, ""),
        "Functions:\n\n"
        "1: Change colors of vertices \n"
        "2: Print the header information of the current surface to the Log tab \n"
        "3: Print a range of color values of the current surface to the Log tab \n"
        "4: Hexadecimal to decimal converter for HTML color codes \n"
        "5: Write header information of current surface to a text file \n");
}

TEST(BuildFunctionList, CountsOfZeroAndBelowListNothing)
{
    struct Case {
        int32_t count;
        bool html;
        const char* expected;
    };
    // The header, its separator and the trailer are written even when no entry is. INT32_MIN is
    // included because it has no positive counterpart, so negating it would overflow.
    const Case cases[] = {
        {0, true, "H<P>T"},
        {-1, true, "H<P>T"},
        {INT32_MIN, true, "H<P>T"},
        {0, false, "H\n\nT"},
        {-7, false, "H\n\nT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << (c.html ? " html" : " plain"));
        EXPECT_EQ(build("H", functionIds, c.count, c.html, "T"), c.expected);
    }
}

TEST(BuildFunctionList, NumbersEntriesByPositionNotById)
{
    // Id 4 comes first and is printed as "1:". The ids 0, 9 and -3 are not in the catalogue, yet
    // they still use up the numbers 2 to 4, so id 2 is printed as "5:".
    const int32_t ids[] = {4, 0, 9, -3, 2};
    EXPECT_EQ(build("", ids, 5, true, "!"),
        "<P>1: Hexadecimal to decimal converter for HTML color codes <BR>"
        "2: Unknown function <BR>"
        "3: Unknown function <BR>"
        "4: Unknown function <BR>"
        "5: Print the header information of the current surface to the Log tab <BR>!");
}

TEST(BuildFunctionList, EveryCallMakesANewBlock)
{
    char* first = buildFunctionList("x", functionIds, 1, true, "");
    char* second = buildFunctionList("x", functionIds, 1, true, "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both blocks are still allocated here; had the first been freed earlier, malloc could have
    // returned its address again. The caller frees each one.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, second);
    std::free(first);
    std::free(second);
}

TEST(BuildFunctionList, TextThatWouldNotFitIsCutAtTheEndOfTheBlock)
{
    struct Case {
        const char* what;
        size_t headerLength;
        size_t trailerLength;
    };
    // The second row leaves 20 bytes after the header, but the separator and first entry alone
    // take 36 characters, so the cut falls inside the entries. In the last row the header and
    // entries come before a trailer twice the size of the block.
    const Case cases[] = {
        {"header alone overflows", functionListBlockSize + 100, 0},
        {"header fills all but the entries", functionListBlockSize - 20, 0},
        {"trailer overflows", 10, functionListBlockSize * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string header(c.headerLength, 'h');
        const std::string trailer(c.trailerLength, 't');
        char* block = buildFunctionList(header.c_str(), functionIds, functionCount, true, trailer.c_str());
        // Text that is too long is cut, not refused, so the block is still returned.
        ASSERT_NE(block, nullptr);
        // The block is exactly functionListBlockSize bytes: the text must
        // end at its last byte at the latest (ASan checks the reads).
        EXPECT_EQ(std::strlen(block), functionListBlockSize - 1);
        // Ten is the shortest header among the rows, so this check of the start of the block holds
        // for each of them.
        EXPECT_EQ(std::string(block, 10), std::string(10, 'h'));
        std::free(block);
    }
}

} // namespace
