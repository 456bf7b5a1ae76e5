// The XML reader of xml_reader.h: one pass over the document with a stack
// of open elements, no recursion.
#include "host/gifti/xml_reader.h"

#include <cstdint>
#include <new>
#include <stdexcept>

namespace talvenor {

const std::string* XmlElement::attribute(std::string_view attributeName) const
{
    for (const auto& a : attributes) {
        if (a.first == attributeName) {
            return &a.second;
        }
    }
    return nullptr;
}

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class XmlParser {
public:
    XmlParser(std::string_view document, const XmlLimits& limits) : doc_(document), limits_(limits) { }

    bool parse(std::unique_ptr<XmlElement>& root, std::string& error)
    {
        bool ok = document(root);
        if (!ok) {
            error = "its XML " + error_ + " (line " + std::to_string(lineAt(errorAt_)) + ")";
        }
        return ok;
    }

private:
    bool fail(const std::string& why)
    {
        error_ = why;
        errorAt_ = at_;
        return false;
    }

    size_t lineAt(size_t offset) const
    {
        size_t line = 1;
        for (size_t i = 0; i < offset && i < doc_.size(); ++i) {
            line += doc_[i] == '\n';
        }
        return line;
    }

    bool startsWith(std::string_view prefix) const { return doc_.substr(at_, prefix.size()) == prefix; }
    bool atEnd() const { return at_ >= doc_.size(); }
    void skipSpace()
    {
        while (!atEnd() && isSpace(doc_[at_])) {
            ++at_;
        }
    }

    // Moves past `end`, which must come; `what` names the construct.
    bool skipPast(std::string_view end, const char* what)
    {
        size_t found = doc_.find(end, at_);
        if (found == std::string_view::npos) {
            return fail(std::string("has ") + what + " that is never closed");
        }
        at_ = found + end.size();
        return true;
    }

    bool name(std::string& out)
    {
        size_t start = at_;
        if (atEnd() || !isNameStart(doc_[at_])) {
            return fail("has a name that does not start as XML names do");
        }
        while (!atEnd() && isNameChar(doc_[at_])) {
            ++at_;
        }
        if (at_ - start > limits_.nameLength) {
            return fail("has a name longer than " + std::to_string(limits_.nameLength) + " characters");
        }
        out.assign(doc_.substr(start, at_ - start));
        return true;
    }

    // A reference after its '&': appended to `out`.
    bool reference(std::string& out)
    {
        size_t semicolon = doc_.find(';', at_);
        if (semicolon == std::string_view::npos || semicolon - at_ > 32) {
            return fail("has an '&' that starts no reference");
        }
        std::string_view ref = doc_.substr(at_, semicolon - at_);
        if (!ref.empty() && ref[0] == '#') {
            uint32_t code = 0;
            bool hex = ref.size() > 1 && ref[1] == 'x';
            size_t digits = hex ? 2 : 1;
            if (ref.size() <= digits) {
                return fail("has an empty character reference");
            }
            for (size_t i = digits; i < ref.size(); ++i) {
                char c = ref[i];
                uint32_t d = 0;
                if (c >= '0' && c <= '9') {
                    d = static_cast<uint32_t>(c - '0');
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = static_cast<uint32_t>(c - 'a' + 10);
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = static_cast<uint32_t>(c - 'A' + 10);
                } else {
                    return fail("has a character reference that is not a number");
                }
                code = code * (hex ? 16 : 10) + d;
                if (code > 0x10FFFF) {
                    break;
                }
            }
            bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
            if (!allowed) {
                return fail("has a character reference to a character XML does not allow");
            }
            appendUtf8(out, code);
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref == "quot") {
            out += '"';
        } else {
            return fail("uses an entity that is not one of the five XML predefines (the host reads no DTD)");
        }
        at_ = semicolon + 1;
        return true;
    }

    bool attributeValue(std::string& value)
    {
        if (atEnd() || (doc_[at_] != '"' && doc_[at_] != '\'')) {
            return fail("has an attribute whose value is not in quotes");
        }
        char quote = doc_[at_++];
        value.clear();
        for (;;) {
            if (atEnd()) {
                return fail("has an attribute value that is never closed");
            }
            char c = doc_[at_];
            if (c == quote) {
                ++at_;
                return true;
            }
            if (c == '<') {
                return fail("has a '<' in an attribute value");
            }
            if (c == '&') {
                ++at_;
                if (!reference(value)) {
                    return false;
                }
            } else {
                value += c;
                ++at_;
            }
            if (value.size() > limits_.attributeLength) {
                return fail("has an attribute value longer than " + std::to_string(limits_.attributeLength) + " bytes");
            }
        }
    }

    // A start tag after its '<'; `empty` when it closes itself.
    bool startTag(XmlElement& element, bool& empty)
    {
        if (!name(element.name)) {
            return false;
        }
        for (;;) {
            bool spaced = !atEnd() && isSpace(doc_[at_]);
            skipSpace();
            if (atEnd()) {
                return fail("has a start tag that is never closed");
            }
            if (startsWith("/>")) {
                at_ += 2;
                empty = true;
                return true;
            }
            if (doc_[at_] == '>') {
                ++at_;
                empty = false;
                return true;
            }
            if (!spaced) {
                return fail("has attributes without white space between them");
            }
            std::string attributeName, value;
            if (!name(attributeName)) {
                return false;
            }
            skipSpace();
            if (atEnd() || doc_[at_] != '=') {
                return fail("has an attribute without '='");
            }
            ++at_;
            skipSpace();
            if (!attributeValue(value)) {
                return false;
            }
            if (element.attribute(attributeName) != nullptr) {
                return fail("gives the attribute " + attributeName + " twice");
            }
            if (element.attributes.size() == limits_.attributes) {
                return fail("has an element with more than " + std::to_string(limits_.attributes) + " attributes");
            }
            element.attributes.emplace_back(std::move(attributeName), std::move(value));
        }
    }

    // Text for the open element: kept as a view while it is one piece
    // without references, copied once it is not.
    void addText(XmlElement& element, bool& owned, std::string_view piece)
    {
        if (!owned && element.text.empty()) {
            element.text = piece;
            return;
        }
        if (!owned) {
            element.ownedText.assign(element.text);
            owned = true;
        }
        element.ownedText += piece;
    }

    bool doctype()
    {
        at_ += 9; // "<!DOCTYPE"
        skipSpace();
        std::string root;
        if (!name(root)) {
            return false;
        }
        for (;;) {
            skipSpace();
            if (atEnd()) {
                return fail("has a DOCTYPE that is never closed");
            }
            char c = doc_[at_];
            if (c == '>') {
                ++at_;
                return true;
            }
            if (c == '[') {
                return fail("has a DOCTYPE with an internal subset, which the host does not read");
            }
            if (c == '"' || c == '\'') {
                size_t end = doc_.find(c, at_ + 1);
                if (end == std::string_view::npos) {
                    return fail("has a DOCTYPE that is never closed");
                }
                at_ = end + 1;
            } else if (startsWith("SYSTEM") || startsWith("PUBLIC")) {
                at_ += 6;
            } else {
                return fail("has a DOCTYPE it cannot read");
            }
        }
    }

    // Comments, white space and (before the root) the DOCTYPE.
    bool misc(bool prolog, bool& sawDoctype)
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                at_ += 4;
                if (!skipPast("-->", "a comment")) {
                    return false;
                }
            } else if (startsWith("<!DOCTYPE")) {
                if (!prolog || sawDoctype) {
                    return fail("has a DOCTYPE out of place");
                }
                sawDoctype = true;
                if (!doctype()) {
                    return false;
                }
            } else if (startsWith("<!ENTITY")) {
                return fail("declares an entity, which the host does not read");
            } else if (startsWith("<?")) {
                return fail("has a processing instruction, which the host does not read");
            } else if (startsWith("<!")) {
                return fail("has a declaration the host does not read");
            } else {
                return true;
            }
        }
    }

    bool document(std::unique_ptr<XmlElement>& root)
    {
        if (startsWith("\xEF\xBB\xBF")) {
            at_ += 3;
        }
        if (startsWith("<?xml") && at_ + 5 < doc_.size() && (isSpace(doc_[at_ + 5]) || doc_[at_ + 5] == '?')) {
            size_t end = doc_.find("?>", at_);
            if (end == std::string_view::npos || end - at_ > 1024) {
                return fail("has an XML declaration that is never closed");
            }
            at_ = end + 2;
        }
        bool sawDoctype = false;
        if (!misc(true, sawDoctype)) {
            return false;
        }
        if (atEnd() || doc_[at_] != '<') {
            return fail(atEnd() ? "has no root element" : "has text before its root element");
        }
        ++at_;
        root = std::make_unique<XmlElement>();
        bool empty = false;
        if (!startTag(*root, empty)) {
            return false;
        }
        size_t elements = 1;
        std::vector<XmlElement*> open;
        std::vector<bool> owned;
        if (!empty) {
            open.push_back(root.get());
            owned.push_back(false);
        }
        while (!open.empty()) {
            XmlElement& current = *open.back();
            if (atEnd()) {
                return fail("ends inside the element " + current.name);
            }
            char c = doc_[at_];
            if (c == '&') {
                std::string decoded;
                ++at_;
                if (!reference(decoded)) {
                    return false;
                }
                if (!owned.back()) {
                    current.ownedText.assign(current.text);
                    owned.back() = true;
                }
                current.ownedText += decoded;
            } else if (c != '<') {
                size_t end = doc_.find_first_of("<&", at_);
                end = end == std::string_view::npos ? doc_.size() : end;
                std::string_view piece = doc_.substr(at_, end - at_);
                size_t closing = piece.find("]]>");
                if (closing != std::string_view::npos) {
                    at_ += closing;
                    return fail("has ']]>' in text");
                }
                bool owns = owned.back();
                addText(current, owns, piece);
                owned.back() = owns;
                at_ = end;
            } else if (startsWith("</")) {
                at_ += 2;
                std::string closing;
                if (!name(closing)) {
                    return false;
                }
                if (closing != current.name) {
                    return fail("closes " + closing + " where " + current.name + " is open");
                }
                skipSpace();
                if (atEnd() || doc_[at_] != '>') {
                    return fail("has an end tag that is never closed");
                }
                ++at_;
                if (owned.back()) {
                    current.text = current.ownedText;
                }
                open.pop_back();
                owned.pop_back();
            } else if (startsWith("<!--")) {
                at_ += 4;
                if (!skipPast("-->", "a comment")) {
                    return false;
                }
            } else if (startsWith("<![CDATA[")) {
                at_ += 9;
                size_t end = doc_.find("]]>", at_);
                if (end == std::string_view::npos) {
                    return fail("has a CDATA section that is never closed");
                }
                bool owns = owned.back();
                addText(current, owns, doc_.substr(at_, end - at_));
                owned.back() = owns;
                at_ = end + 3;
            } else if (startsWith("<!ENTITY")) {
                return fail("declares an entity, which the host does not read");
            } else if (startsWith("<!") || startsWith("<?")) {
                return fail("has a declaration or processing instruction inside an element");
            } else {
                if (++elements > limits_.elements) {
                    return fail("has more than " + std::to_string(limits_.elements) + " elements");
                }
                if (open.size() >= limits_.depth) {
                    return fail("nests elements deeper than " + std::to_string(limits_.depth));
                }
                ++at_;
                current.children.push_back(std::make_unique<XmlElement>());
                XmlElement& child = *current.children.back();
                if (!startTag(child, empty)) {
                    return false;
                }
                if (!empty) {
                    open.push_back(&child);
                    owned.push_back(false);
                }
            }
        }
        if (!misc(false, sawDoctype)) {
            return false;
        }
        if (!atEnd()) {
            return fail("has more after its root element");
        }
        return true;
    }

    std::string_view doc_;
    const XmlLimits& limits_;
    size_t at_ = 0;
    std::string error_;
    size_t errorAt_ = 0;
};

} // namespace

bool parseXml(std::string_view document, std::unique_ptr<XmlElement>& root, std::string& error, const XmlLimits& limits)
{
    root.reset();
    bool ok = false;
    try {
        XmlParser parser(document, limits);
        ok = parser.parse(root, error);
    } catch (const std::exception&) {
        error = "not enough memory to read its XML";
    }
    if (!ok) {
        root.reset();
    }
    return ok;
}

} // namespace talvenor
