/*
 * Checks that parseXml accepts one document written in the GIFTI style and refuses a table of
 * malformed or oversized ones, with the tree, text and error message each should give. The table
 * from refusals() and the limits from smallLimits() are shared by the refusal test and the
 * piecewise test, so a new row is checked both ways. The piecewise test takes the parse of the
 * string in memory as its reference, then feeds the same bytes through MemoryXmlSource in small
 * pieces and expects no difference. DataText stands in for a caller that takes an element's text
 * as it is read instead of from the tree.
 */
#include "host/gifti/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gifti/xml_source.h"

namespace {

using namespace talvenor;

// Packs the accepted forms into one document: a byte order mark, a DOCTYPE without an internal
// subset, both kinds of quote, CDATA, an empty element, and comments before, inside and after the
// root.
const std::string subsetDocument =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE GIFTI SYSTEM \"http://www.nitrc.org/frs/download.php/115/gifti.dtd\">\n"
    "<!-- a comment -->\n"
    "<GIFTI Version='1.0' NumberOfDataArrays=\"1\">\n"
    "  <MetaData><MD><Name><![CDATA[Date]]></Name><Value>a &lt;b&gt; &amp; &apos;c&apos; &quot;"
    "&#65;&#x42;&#xe9;</Value></MD></MetaData>\n"
    "  <Empty Key=\"a&amp;b\"/>\n"
    "  <Data>  AAAA <!-- inside --> BBBB<![CDATA[<raw>]]>  </Data>\n"
    "</GIFTI>\n<!-- after -->\n";

TEST(XmlReader, ReadsTheSubsetGiftiFilesUse)
{
    const std::string& doc = subsetDocument;
    std::unique_ptr<XmlElement> root;
    std::string error;
    ASSERT_TRUE(parseXml(doc, root, error)) << error;
    EXPECT_EQ(root->name, "GIFTI");
    ASSERT_NE(root->attribute("Version"), nullptr);
    EXPECT_EQ(*root->attribute("Version"), "1.0");
    EXPECT_EQ(root->attribute("Missing"), nullptr);
    // The indentation between elements makes no children, so MetaData, Empty and Data are the
    // three.
    ASSERT_EQ(root->children.size(), 3u);
    const XmlElement& md = *root->children[0]->children[0];
    EXPECT_EQ(md.children[0]->text, "Date");
    // Character references come out as UTF-8: &#65; and &#x42; give A and B, and &#xe9; gives the
    // two bytes C3 A9.
    EXPECT_EQ(md.children[1]->text, "a <b> & 'c' \"AB\xC3\xA9");
    EXPECT_EQ(*root->children[1]->attribute("Key"), "a&b");
    // Outer spaces are kept. The comment vanishes without a trace, so the space before it and the
    // one after it meet as two between AAAA and BBBB.
    EXPECT_EQ(root->children[2]->text, "  AAAA  BBBB<raw>  ");
}

TEST(XmlReader, TextWithoutReferencesIsNotCopied)
{
    std::string doc = "<a><b>plain text</b></a>";
    std::unique_ptr<XmlElement> root;
    std::string error;
    ASSERT_TRUE(parseXml(doc, root, error)) << error;
    std::string_view text = root->children[0]->text;
    EXPECT_EQ(text, "plain text");
    // The text must point into doc's own buffer, so doc has to outlive the tree and stay unchanged
    // while the tree is in use.
    EXPECT_TRUE(text.data() >= doc.data() && text.data() < doc.data() + doc.size());
}

// One document to refuse: what names it in a failure trace, and reason is a part of the expected
// message. The piecewise test compares whole messages instead, so the rows it adds leave reason
// empty.
struct Refusal {
    const char* what;
    std::string doc;
    const char* reason;
};

XmlLimits smallLimits()
{
    XmlLimits small;
    // The root counts towards depth and elements alike: in the table a, b and c fit and d is the
    // fourth level, while a with four b children makes five elements.
    small.depth = 3;
    small.elements = 4;
    small.attributes = 2;
    small.nameLength = 8;
    small.attributeLength = 10;
    // Counts the text of one element across its runs: 30 and 11 bytes on either side of a comment
    // each fit, but together make 41.
    small.textLength = 40;
    return small;
}

std::vector<Refusal> refusals()
{
    // A reason that ends in a line number pins the place too: both such rows have the refused
    // declaration on the second line, after one newline.
    return {
        {"an entity bomb",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n<!ENTITY lol2 \"&lol;&lol;\">\n]>\n"
            "<lolz>&lol2;</lolz>",
            "a DOCTYPE with an internal subset, which the host does not read (line 2)"},
        {"an entity declaration", "<!ENTITY x \"y\"><a/>", "declares an entity"},
        {"an entity declaration inside", "<a>\n<!ENTITY x \"y\"></a>",
            "declares an entity, which the host does not "
            "read (line 2)"},
        {"an undeclared entity", "<a>&lol;</a>", "not one of the five XML predefines"},
        {"an external entity in an attribute", "<a b=\"&ext;\"/>", "not one of the five"},
        {"a processing instruction", "<?xml-stylesheet href=\"x\"?><a/>", "processing instruction"},
        {"a bad character reference", "<a>&#0;</a>", "a character XML does not allow"},
        {"mismatched", "<a><b></a></b>", "closes a where b is open"},
        {"unclosed", "<a><b>", "ends inside the element b"},
        {"two roots", "<a/><b/>", "more after its root element"},
        {"text before the root", "x<a/>", "text before its root element"},
        {"no root", "<!-- only -->", "no root element"},
        {"duplicate attribute", "<a x=\"1\" x=\"2\"/>", "gives the attribute x twice"},
        {"unquoted attribute", "<a x=1/>", "not in quotes"},
        {"'<' in an attribute", "<a x=\"<\"/>", "a '<' in an attribute value"},
        {"an open comment", "<a><!-- never", "a comment that is never closed"},
        {"an open CDATA", "<a><![CDATA[ never", "CDATA section that is never closed"},
        {"too deep", "<a><b><c><d/></c></b></a>", "nests elements deeper than 3"},
        {"too many elements", "<a><b/><b/><b/><b/></a>", "more than 4 elements"},
        {"too many attributes", "<a x=\"1\" y=\"2\" z=\"3\"/>", "more than 2 attributes"},
        {"too long a name", "<abcdefghijk/>", "a name longer than 8"},
        {"too long a value", "<a x=\"01234567890\"/>", "an attribute value longer than 10"},
        {"a stray ']]>'", "<a>x]]>y</a>", "']]>' in text"},
        {"too much text", "<a>" + std::string(30, 'x') + "<!-- -->" + std::string(11, 'y') + "</a>",
            "more than 40 bytes of text in the element a"},
    };
}

TEST(XmlReader, RefusesWhatItDoesNotReadWithTheLine)
{
    XmlLimits small = smallLimits();
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<XmlElement> root;
        std::string error;
        EXPECT_FALSE(parseXml(c.doc, root, error, small));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Searching backwards from position 0 can match nowhere but at the start, so this tests
        // for a prefix.
        EXPECT_EQ(error.rfind("its XML ", 0), 0u) << error;
        // A refused document must not leave a partly built tree with the caller.
        EXPECT_EQ(root, nullptr);
    }
}

// Takes the text of every element named Data.
struct DataText : XmlTextSink {
    bool opens(const XmlElement& element, size_t) override { return element.name == "Data"; }
    // Appends, so that the result is the same however the text is divided between calls.
    bool text(std::string_view piece, std::string&) override
    {
        taken += piece;
        return true;
    }
    std::string taken;
};

// Compares by content, as the two trees come from separate parses and their text may lie in
// different buffers. The child counts are compared before the loop, which lets one index serve
// both lists.
bool sameTrees(const XmlElement& a, const XmlElement& b)
{
    if (a.name != b.name || a.attributes != b.attributes || a.text != b.text ||
        a.children.size() != b.children.size()) {
        return false;
    }
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!sameTrees(*a.children[i], *b.children[i])) {
            return false;
        }
    }
    return true;
}

// Pieces of 1 to 17 bytes end at every offset of every construct: the
// tree, the text a sink takes and every refusal (its line too) are those of
// the whole document read in place. A "]]>" in text is found at every
// offset from a piece's end.
TEST(XmlReader, ADocumentInPiecesOfAnySizeReadsAsTheWholeDocument)
{
    XmlLimits small = smallLimits();
    std::vector<Refusal> cases = refusals();
    // The "]]>" starts at bytes 4 to 24, which is 21 places in a row and more than the largest
    // piece of 17, so it meets each possible position in a piece. With 12 x's and pieces of 17,
    // the first bracket ends one piece and the rest opens the next.
    for (size_t at = 0; at <= 20; ++at) {
        cases.push_back({"a ']]>' far in", "<a>\n" + std::string(at, 'x') + "]]>" + std::string(20, 'y') + "</a>", ""});
    }
    cases.push_back({"the subset", subsetDocument, ""});
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<XmlElement> whole;
        std::string wholeError;
        // The subset needs the default limits: it has seven elements, and NumberOfDataArrays is 18
        // letters long against the 8 that small allows.
        XmlLimits limits = c.doc == subsetDocument ? XmlLimits {} : small;
        bool wholeOk = parseXml(c.doc, whole, wholeError, limits);
        EXPECT_EQ(wholeOk, c.doc == subsetDocument) << wholeError;
        MemoryXmlSource inPlace(c.doc);
        DataText wholeData;
        std::unique_ptr<XmlElement> streamedWhole;
        std::string error;
        EXPECT_EQ(parseXml(inPlace, streamedWhole, error, limits, &wholeData), wholeOk);
        for (size_t piece = 1; piece <= 17; ++piece) {
            SCOPED_TRACE(piece);
            MemoryXmlSource source(c.doc, piece);
            std::unique_ptr<XmlElement> root;
            // Cleared so that a message left by an earlier parse cannot pass for this one's.
            error.clear();
            // Without a sink the text stays in the tree, which makes it comparable with whole.
            EXPECT_EQ(parseXml(source, root, error, limits, nullptr), wholeOk);
            EXPECT_EQ(error, wholeError);
            if (wholeOk) {
                ASSERT_NE(root, nullptr);
                EXPECT_TRUE(sameTrees(*root, *whole));
                // Needs a fresh source, as the first has been read to its end. The parse below
                // also replaces root, so the comparison with whole has to come before it.
                MemoryXmlSource again(c.doc, piece);
                DataText data;
                ASSERT_TRUE(parseXml(again, root, error, limits, &data)) << error;
                EXPECT_EQ(data.taken, "  AAAA  BBBB<raw>  ");
                EXPECT_EQ(data.taken, wholeData.taken);
                // Text handed to the sink is not kept in the tree as well.
                EXPECT_TRUE(root->children[2]->text.empty());
            }
        }
    }
}

} // namespace
