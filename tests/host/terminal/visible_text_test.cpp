#include "host/terminal/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace talvenor;

TEST(VisibleText, EscapesControlCharactersAndBrokenUtf8Only)
{
    struct VisibleCase {
        const char* text;
        const char* shown;
    };
    const VisibleCase cases[] = {
        {"plain C:\\dir\\x.ply", "plain C:\\dir\\x.ply"}, {"a\tb", "a\\tb"}, {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x99\x82", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x99\x82"},
        {"\xC2\x9B"
         "1m",
            "\\xC2\\x9B1m"},                          // C1 CSI in UTF-8
        {"\xC2\xA0", "\xC2\xA0"},                     // no-break space
        {"\x9b\xff\xE2\x82", "\\x9B\\xFF\\xE2\\x82"}, // not UTF-8, cut short
    };
    for (const VisibleCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(visibleText(c.text), c.shown);
    }
    EXPECT_EQ(visibleText(std::string("a\0b", 3)), "a\\x00b");
    // Laid-out text keeps its line breaks and tabs.
    EXPECT_EQ(terminalText("a\tb\nc\x1b[2J\r"), "a\tb\nc\\x1B[2J\\x0D");
}

} // namespace
