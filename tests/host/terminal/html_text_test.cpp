#include "host/terminal/html_text.h"

#include <gtest/gtest.h>

namespace {

using talvenor::htmlToText;

struct HtmlCase {
    const char* html;
    const char* text;
};

TEST(HtmlToText, RendersTheTagsThePlugInUses)
{
    const HtmlCase cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"Heading:<P>1: one <BR>2: two <BR>", "Heading:\n\n1: one\n2: two"},
        {"<i>Ysolde Varnick, Quillfen</i>", "Ysolde Varnick, Quillfen"},
        {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
        {"a<p>b</P>c", "a\n\nbc"},
        {"<I>x</I>", "x"},
        // Trailing blanks of a line and trailing line breaks go.
        {"x <BR><BR>", "x"},
        {"x   \ny", "x\ny"},
        // Other tags and lone brackets stay as they are.
        {"<b>bold</b> a < b", "<b>bold</b> a < b"},
        {"<", "<"},
        {"<P", "<P"},
    };
    for (const HtmlCase& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(htmlToText(c.html), c.text);
    }
}

TEST(HtmlToText, RendersTheDescriptionAsNumberedLines)
{
    // The blank before each BR goes with the line's end, and the two BR at the close leave nothing
    // behind.
    const char* description =
        "This Chromira provides the following functions:<P>1: Change colors of vertices <BR>2: Print the header "
        "information of the current surface to the Log tab <BR><BR>";
    EXPECT_EQ(htmlToText(description),
        "This Chromira provides the following functions:\n\n1: Change colors of vertices\n"
        "2: Print the header information of the current surface to the Log tab");
}

} // namespace
