/*
 * Checks that tripleAtLeast tells whether its first three numbers, read as one version, are equal
 * to or above its last three. A single table of rows drives the test, each passed through one call
 * and compared with the expected answer.
 */
#include "plugin/version_compare.h"

#include <gtest/gtest.h>

namespace {

// Each row names the element that decides it: an earlier one when the
// elements before it are equal, whatever the later ones hold.
TEST(TripleAtLeast, ComparesLexicographically)
{
    struct Case {
        const char* decides;
        int32_t a[3];
        int32_t b[3];
        bool atLeast;
    };
    // In {1, 3, 0} against {1, 2, 9} the first elements tie and 3 > 2 decides, so the 9 has no
    // say. The rows with INT32_MAX and INT32_MIN need real comparisons: subtracting one from the
    // other would overflow.
    const Case cases[] = {
        {"first", {2, 0, 0}, {1, 9, 9}, true},
        {"first", {0, 9, 9}, {1, 0, 0}, false},
        {"first", {-1, 0, 0}, {0, 0, 0}, false},
        {"first", {INT32_MAX, 0, 0}, {INT32_MIN, INT32_MAX, INT32_MAX}, true},
        {"middle", {5, 6, 0}, {5, 7, 0}, false},
        {"middle", {5, 7, 0}, {5, 6, 0}, true},
        {"middle", {1, 3, 0}, {1, 2, 9}, true},
        {"middle", {1, 1, 9}, {1, 2, 0}, false},
        {"middle", {0, -1, 5}, {0, 0, 5}, false},
        {"last", {1, 2, 4}, {1, 2, 3}, true},
        {"last", {1, 2, 2}, {1, 2, 3}, false},
        {"last", {7, 7, INT32_MIN}, {7, 7, INT32_MAX}, false},
        {"none: equal", {1, 2, 3}, {1, 2, 3}, true},
        {"none: equal", {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MIN}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decides << ": " << c.a[0] << "." << c.a[1] << "." << c.a[2] << " vs "
                                        << c.b[0] << "." << c.b[1] << "." << c.b[2]);
        EXPECT_EQ(tripleAtLeast(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]), c.atLeast);
    }
}

} // namespace
