#include "plugin/version_compare.h"

#include <gtest/gtest.h>

namespace {

TEST(TripleAtLeast, ComparesLexicographically)
{
    struct Case {
        int32_t a[3];
        int32_t b[3];
        bool atLeast;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 4}, {1, 2, 3}, true},
        {{1, 2, 2}, {1, 2, 3}, false},
        {{1, 3, 0}, {1, 2, 9}, true},
        {{1, 1, 9}, {1, 2, 0}, false},
        {{2, 0, 0}, {1, 9, 9}, true},
        {{0, 9, 9}, {1, 0, 0}, false},
        {{-1, 0, 0}, {0, 0, 0}, false},
        {{INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MIN}, true},
        {{INT32_MAX, 0, 0}, {INT32_MIN, INT32_MAX, INT32_MAX}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a[0] << "." << c.a[1] << "." << c.a[2] << " vs " << c.b[0] << "." << c.b[1]
                                        << "." << c.b[2]);
        EXPECT_EQ(tripleAtLeast(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]), c.atLeast);
    }
}

} // namespace
