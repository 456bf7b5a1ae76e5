// A strict reader of the part of XML that GIFTI files use: elements,
// attributes, text, CDATA sections, comments, the XML declaration, a
// DOCTYPE without an internal subset (read over, never fetched), the five
// predefined entities and character references. Everything else (an
// internal subset, an <!ENTITY, another entity, a processing instruction,
// mismatched or unclosed elements, text outside the root) is refused with
// the reason and the line it is on.
//
// The tree is bounded: nesting depth, elements, attributes an element and
// the length of names and attribute values have limits (xmlLimits); text
// is bounded by the document itself, and text without references is not
// copied but points into the document.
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

// Parses `document` (which must outlive `root`: text points into it).
// False, with the reason in `error`, when it is not XML this reader takes.
bool parseXml(std::string_view document, std::unique_ptr<XmlElement>& root, std::string& error,
    const XmlLimits& limits = XmlLimits {});

} // namespace talvenor

#endif
