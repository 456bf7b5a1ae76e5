// A strict reader of the part of XML that GIFTI files use: elements,
// attributes, text, CDATA sections, comments, the XML declaration, a
// DOCTYPE without an internal subset (read over, never fetched), the five
// predefined entities and character references. Everything else (an
// internal subset, an <!ENTITY, another entity, a processing instruction,
// mismatched or unclosed elements, text outside the root) is refused with
// the reason and the line it is on.
//
// The document is read from a source (xml_source.h) through a window of
// bounded size: only the bytes of the construct being read are held, so
// that text a caller takes piece by piece (XmlTextSink: a GIFTI array's
// data) is never held whole. The tree is bounded: nesting depth, elements,
// attributes an element and the length of names, attribute values and the
// text the tree holds have limits (XmlLimits). Text without references in
// a document read in place is not copied but points into the document.
#ifndef TALVENOR_HOST_GIFTI_XML_READER_H
#define TALVENOR_HOST_GIFTI_XML_READER_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor {

struct XmlLimits {
    size_t depth = 32;
    size_t elements = 100000;
    size_t attributes = 64; // an element
    size_t nameLength = 256;
    size_t attributeLength = 1 << 16;
    size_t textLength = 1 << 20; // the text of an element the tree holds
};

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // The text and CDATA directly inside the element, references replaced:
    // points into the document, or into ownedText.
    std::string_view text;
    std::string ownedText;
    std::vector<std::unique_ptr<XmlElement>> children;

    // The attribute's value, or null when the element has none of that name.
    const std::string* attribute(std::string_view attributeName) const;
};

// Takes the text of the elements it chooses as the reader reads it, instead
// of the tree: that text (references replaced, CDATA's contents, comments
// left out) comes in pieces of any size, split anywhere.
class XmlTextSink {
public:
    virtual ~XmlTextSink() = default;
    // At every start tag, its attributes read (`depth` 0 for the root):
    // whether the element's own text goes to text() rather than the tree.
    virtual bool opens(const XmlElement& element, size_t depth) = 0;
    // The next piece of such an element's text. False, with the reason in
    // `error`, ends the reading with that reason.
    virtual bool text(std::string_view piece, std::string& error) = 0;
};

// Parses `document` (which must outlive `root`: text points into it).
// False, with the reason in `error`, when it is not XML this reader takes.
bool parseXml(std::string_view document, std::unique_ptr<XmlElement>& root, std::string& error,
    const XmlLimits& limits = XmlLimits {});

class XmlSource;

// Parses the document `source` gives from where it stands, handing `sink`
// (when not null) the text of the elements it chooses. Text points into the
// source's document when it is read in place. False, with the reason in
// `error` (the source's or the sink's own when they fail).
bool parseXml(XmlSource& source, std::unique_ptr<XmlElement>& root, std::string& error, const XmlLimits& limits,
    XmlTextSink* sink);

} // namespace talvenor

#endif
