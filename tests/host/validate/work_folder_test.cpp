// The validation's own folder: made under the temporary folder with a name
// that says nothing of a validation, entered, and removed with all the
// plug-in left in it, the working folder of before given back.
#include "host/validate/work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace talvenor {
namespace {

TEST(WorkFolder, IsEnteredAndRemovedWithAllInItAndTheFolderOfBeforeGivenBack)
{
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::path made;
    {
        WorkFolder folder;
        std::string error;
        ASSERT_TRUE(folder.enter(error)) << error;
        made = folder.path();
        EXPECT_EQ(made.parent_path(), std::filesystem::temp_directory_path());
        EXPECT_EQ(made.filename().string().rfind("talvenor-", 0), 0u) << made;
        EXPECT_EQ(std::filesystem::current_path(), made);
        std::filesystem::create_directories("a/b/c");
        std::ofstream("a/b/c/written.txt") << "left by the plug-in";
        std::ofstream("beside.ply") << "ply\n";
        std::filesystem::permissions("beside.ply", std::filesystem::perms::owner_read);
        ASSERT_TRUE(folder.leave(error)) << error;
        EXPECT_FALSE(std::filesystem::exists(made));
        EXPECT_EQ(std::filesystem::current_path(), before);
        EXPECT_FALSE(workFolderLeftBehind());
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(WorkFolder, IsRemovedAtItsEndWhenNotLeftBefore)
{
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::path made;
    {
        WorkFolder folder;
        std::string error;
        ASSERT_TRUE(folder.enter(error)) << error;
        made = folder.path();
        std::ofstream("file") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

} // namespace
} // namespace talvenor
