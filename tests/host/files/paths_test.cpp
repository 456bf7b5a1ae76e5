#include "host/files/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace talvenor;

// How the host splits a path and what it takes as relative; a backslash is
// a plain character natively.
TEST(Paths, SplitAndJoinAtTheFolderSeparator)
{
    const struct {
        const char* path;
        const char* folder;
        const char* leaf;
        bool relative;
    } cases[] = {
        {"a/b/c.png", "a/b", "c.png", true},
        {"c.png", ".", "c.png", true},
        {"/c.png", "/", "c.png", false},
        {"/a/b/", "/a/b", "", false},
        {"a\\b.png", ".", "a\\b.png", true},
        {"", ".", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderOf(c.path), c.folder);
        EXPECT_EQ(leafName(c.path), c.leaf);
        EXPECT_EQ(isRelative(c.path), c.relative);
    }
    EXPECT_EQ(joinPath("a/b", "c.png"), "a/b/c.png");
    EXPECT_EQ(joinPath("a/b/", "c.png"), "a/b/c.png");
    EXPECT_EQ(joinPath("/", "c.png"), "/c.png");
    EXPECT_EQ(joinPath("", "c.png"), "c.png");
}

} // namespace
