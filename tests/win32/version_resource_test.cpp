// The version resource of Chromira.dll as Windows reads it (the file's
// properties in Explorer): version.dll's GetFileVersionInfoA and
// VerQueryValueA on the built DLL, every field checked against the project
// version (CHROMIRA_PROJECT_VERSION, from CMake) and against the texts the
// loaded DLL itself returns to the host, so that the resource can never drift
// from the plug-in's own name and author.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const libraryName = "Chromira.dll";

using TextExport = const char* (*)();

// The text an export of the loaded DLL returns, or "" when it is missing.
std::string exportedText(HMODULE module, const char* name)
{
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        return "";
    }
    TextExport function;
    std::memcpy(&function, &address, sizeof function);
    const char* text = function();
    return text != nullptr ? text : "";
}

// The text without its HTML marks ("<i>", "</i>", ...).
std::string withoutMarks(const std::string& html)
{
    std::string plain;
    bool inMark = false;
    for (char c : html) {
        if (c == '<') {
            inMark = true;
        } else if (c == '>') {
            inMark = false;
        } else if (!inMark) {
            plain += c;
        }
    }
    return plain;
}

// The four numbers of a version "1.2" or "1.2.3.4"; missing parts are 0.
std::vector<unsigned> versionNumbers(const char* version)
{
    std::vector<unsigned> numbers(4, 0);
    unsigned parsed[4] = {0, 0, 0, 0};
    int count = std::sscanf(version, "%u.%u.%u.%u", &parsed[0], &parsed[1], &parsed[2], &parsed[3]);
    for (int i = 0; i < count; ++i) {
        numbers[static_cast<size_t>(i)] = parsed[i];
    }
    return numbers;
}

class VersionResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryA(libraryName);
        ASSERT_NE(module_, nullptr) << libraryName << " did not load (error " << GetLastError() << ")";
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(module_, path, sizeof path);
        ASSERT_GT(length, 0u);
        ASSERT_LT(length, sizeof path);
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path, &ignored);
        ASSERT_GT(size, 0u) << path << " has no version resource (error " << GetLastError() << ")";
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block_.data()));
    }

    void TearDown() override
    {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    // The value at `key` in the resource, or null with its size 0.
    const void* value(const char* key, UINT* size)
    {
        void* data = nullptr;
        *size = 0;
        if (!VerQueryValueA(block_.data(), key, &data, size)) {
            return nullptr;
        }
        return data;
    }

    HMODULE module_ = nullptr;
    std::vector<char> block_;
};

TEST_F(VersionResourceTest, FixedInfoCarriesTheProjectVersionOfAReleasedDll)
{
    UINT size = 0;
    const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(value("\\", &size));
    ASSERT_NE(info, nullptr);
    ASSERT_GE(size, sizeof *info);
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    std::vector<unsigned> version = versionNumbers(CHROMIRA_PROJECT_VERSION);
    DWORD high = (version[0] << 16) | version[1];
    DWORD low = (version[2] << 16) | version[3];
    EXPECT_EQ(info->dwFileVersionMS, high) << CHROMIRA_PROJECT_VERSION;
    EXPECT_EQ(info->dwFileVersionLS, low) << CHROMIRA_PROJECT_VERSION;
    EXPECT_EQ(info->dwProductVersionMS, high) << CHROMIRA_PROJECT_VERSION;
    EXPECT_EQ(info->dwProductVersionLS, low) << CHROMIRA_PROJECT_VERSION;
    EXPECT_EQ(info->dwFileFlags & info->dwFileFlagsMask, 0u) << "no debug, pre-release or patched build";
    EXPECT_EQ(info->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResourceTest, TextsAreUsEnglishUnicode)
{
    UINT size = 0;
    const WORD* translation = static_cast<const WORD*>(value("\\VarFileInfo\\Translation", &size));
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(size, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

TEST_F(VersionResourceTest, EveryTextFollowsTheProjectVersionAndThePluginsOwnTexts)
{
    std::string name = exportedText(module_, "getPluginName");
    std::string author = withoutMarks(exportedText(module_, "getAuthor"));
    ASSERT_EQ(name, "Chromira");
    ASSERT_EQ(author, "Ysolde Varnick, Quillfen");

    struct Field {
        const char* key;
        std::string expected;
    };
    const Field fields[] = {
        {"CompanyName", author},
        {"FileDescription", name + " plug-in for Talvenor by " + author},
        {"FileVersion", CHROMIRA_PROJECT_VERSION},
        {"InternalName", name},
        {"LegalCopyright", "Copyright (C) " + author},
        {"OriginalFilename", std::string(libraryName)},
        {"ProductName", name},
        {"ProductVersion", CHROMIRA_PROJECT_VERSION},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.key);
        std::string key = std::string("\\StringFileInfo\\040904B0\\") + field.key;
        UINT size = 0;
        const char* text = static_cast<const char*>(value(key.c_str(), &size));
        ASSERT_NE(text, nullptr) << "no such value";
        // The size counts the characters and the terminator.
        EXPECT_EQ(std::string(text), field.expected);
        EXPECT_EQ(size, field.expected.size() + 1);
    }
}

} // namespace
