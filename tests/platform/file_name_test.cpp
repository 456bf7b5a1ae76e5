// File names compared as a POSIX file system takes them: byte for byte.
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Case, a trailing space and a backslash in place of a slash each make a different name.
TEST(FileNames, NamesCompareByteForByte)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"scan.txt", "scan.txt", true},
        {"", "", true},
        {"/data.v2/scan.txt", "/data.v2/scan.txt", true},
        {"Scan.TXT", "scan.txt", false},
        {"scan.txt", "scan.TXT", false},
        {"scan.txt", "scan.tx", false},
        {"scan.txt", "scan.txt ", false},
        {"a/scan.txt", "a\\scan.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Both orders are checked, so the answer cannot depend on which name is the longer one:
        // "scan.tx" is tried as first and as second argument.
        EXPECT_EQ(sameFileName(c.a, c.b), c.same);
        EXPECT_EQ(sameFileName(c.b, c.a), c.same);
    }
}

} // namespace
