/*
 * Checks how text is made fit to show on a terminal: control bytes, bytes that are not valid UTF-8
 * and certain invisible characters come out as readable escapes, and the rest passes unchanged.
 * Single bytes are escaped in hex, whole invisible characters by their code point. visibleText
 * also escapes tabs, while terminalText keeps them and line breaks; for text with neither, the
 * second table expects the same from both.
 */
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
    // A backslash passes as it is. The two bytes C2 9B are valid UTF-8, but they stand for a
    // control character, so both are escaped, while C2 A0 passes.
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
    // The length is given so that the NUL becomes part of the string.
    EXPECT_EQ(visibleText(std::string("a\0b", 3)), "a\\x00b");
    // Laid-out text keeps its line breaks and tabs.
    EXPECT_EQ(terminalText("a\tb\nc\x1b[2J\r"), "a\tb\nc\\x1B[2J\\x0D");
}

// Only well-formed UTF-8 (RFC 3629) passes: an overlong form, a surrogate or
// a code point past U+10FFFF is shown byte by byte, and the invisible
// format characters that reorder or hide text are named.
TEST(VisibleText, PassesOnlyWellFormedUtf8AndNamesInvisibleFormatCharacters)
{
    struct Utf8Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    // E0 80 9B would decode to 1B, which is ESC, in three bytes where one is enough. ED A0 80
    // would be U+D800, the first surrogate, and F4 90 80 80 would be U+110000, one past the last
    // code point.
    const Utf8Case cases[] = {
        {"an overlong ESC", "\xE0\x80\x9B[2J", "\\xE0\\x80\\x9B[2J"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"an overlong NUL, the first two-byte form", "\xC0\x80", "\\xC0\\x80"},
        {"the last overlong two-byte form", "\xC1\xBF", "\\xC1\\xBF"},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"the last surrogate", "\xED\xBF\xBF", "\\xED\\xBF\\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"U+0800, the first of three bytes", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"U+D7FF, before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a byte-order mark",
            "a\xEF\xBB\xBF"
            "b",
            "a\\u{FEFF}b"},
        {"right-to-left override", "x\xE2\x80\xAEgnp.exe", "x\\u{202E}gnp.exe"},
        {"left-to-right embedding", "\xE2\x80\xAA", "\\u{202A}"},
        {"first isolate", "\xE2\x81\xA6", "\\u{2066}"},
        {"pop directional isolate", "\xE2\x81\xA9", "\\u{2069}"},
        {"U+2065 is no format character of these", "\xE2\x81\xA5", "\xE2\x81\xA5"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visibleText(c.text), c.shown);
        EXPECT_EQ(terminalText(c.text), c.shown);
    }
}

} // namespace
