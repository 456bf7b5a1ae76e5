// The XML reader of xml_reader.h: one pass over the document with a stack
// of open elements, no recursion, through a window of the document's bytes
// (XmlWindow) that holds the construct being read and what the source gave
// beyond it.
#include "host/gifti/xml_reader.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/gifti/xml_source.h"

namespace talvenor {

// Turns a stream of XML bytes into a tree of elements, sending chosen text to a sink instead, and
// stops at the first thing it refuses. parseXml builds an XmlParser, whose document() takes the
// prolog, the root, its content and what trails it, in that order. The helpers share one position,
// at_, which only moves forward, and ask XmlWindow for bytes before looking at them. Such a
// request may read and shift the buffer, so a view of it must be used before the next request. A
// refusal is recorded by fail() or failOnLine(), then false travels up to parse(), which words the
// message.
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

// Bytes asked of a source a read.
constexpr size_t windowReadSize = 1 << 18;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes from 0x80 up pass without being decoded, so names in UTF-8 are taken byte by byte and
// their length is counted in bytes.
bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Writes a code point as one to four UTF-8 bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
// It checks no range itself; reference() has already refused surrogates and anything above
// 0x10FFFF.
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

// The document's bytes from `base` to `end` (positions from its first
// byte): all of it for a document read in place, else what the source gave
// since the earliest byte still needed. Lines are counted as bytes leave.
class XmlWindow {
public:
    explicit XmlWindow(XmlSource& source) : source_(source)
    {
        // A source that has the whole document is used where it lies: base_ stays 0, and ended_
        // set from the start keeps reach() from ever reading or touching buffer_.
        if (const std::string_view* whole = source.whole()) {
            data_ = whole->data();
            end_ = whole->size();
            ended_ = true;
            inPlace_ = true;
        }
    }

    bool inPlace() const { return inPlace_; }
    size_t end() const { return end_; }
    // Has no bounds check: the position must lie from base_ up to but not including end_, which
    // callers ensure with reach() or a comparison with end().
    char at(size_t position) const { return data_[position - base_]; }
    std::string_view view(size_t from, size_t size) const { return std::string_view(data_ + (from - base_), size); }
    // Makes the bytes before `until` readable, keeping those from `keep`
    // on; false when the document ends first (or a read fails: readError).
    bool reach(size_t keep, size_t until)
    {
        // Loops because one read may give fewer bytes than are needed. Any pass that reads can
        // move or reallocate the buffer, so views of it taken earlier are stale afterwards.
        while (end_ < until) {
            if (ended_) {
                return false;
            }
            if (keep > base_) {
                // Newlines must be counted before their bytes are overwritten. This also keeps
                // counted_ at or beyond base_, which the indexing in countLinesTo() relies on.
                countLinesTo(keep);
                size_t drop = keep - base_;
                // Slides the kept bytes to the front. With base_ 100, used_ 50 and keep 130, the
                // last 20 bytes move to offset 0 and base_ becomes 130. The ranges may overlap,
                // hence memmove.
                memmove(&buffer_[0], buffer_.data() + drop, used_ - drop);
                used_ -= drop;
                base_ = keep;
            }
            // The buffer only grows, and always has room for a full read after the kept bytes, so
            // a long construct enlarges it while ordinary text reuses the space.
            if (buffer_.size() < used_ + windowReadSize) {
                buffer_.resize(used_ + windowReadSize);
            }
            size_t got = 0;
            if (!source_.read(&buffer_[used_], windowReadSize, got, readError_)) {
                got = 0;
                // A failed read is treated as giving nothing, so it also sets ended_ below. The
                // parser sees an early end, and failOnLine() uses this flag to report the source's
                // reason instead.
                failed_ = true;
            }
            used_ += got;
            ended_ = got == 0;
            // The resize above may have moved the buffer, so the pointer is taken afresh after
            // each read.
            data_ = buffer_.data();
            end_ = base_ + used_;
        }
        return true;
    }
    bool readFailed() const { return failed_; }
    const std::string& readError() const { return readError_; }
    // The line `position` is on, counted from 1; positions are asked for in
    // order, none before the window.
    size_t lineAt(size_t position)
    {
        countLinesTo(position);
        return lines_ + 1;
    }

private:
    void countLinesTo(size_t position)
    {
        // Continues from where the last count stopped, so each byte is examined once however often
        // a line is asked for. A position before counted_ would get the line of counted_, hence
        // the need to ask in order.
        for (; counted_ < position && counted_ < end_; ++counted_) {
            lines_ += data_[counted_ - base_] == '\n';
        }
    }

    XmlSource& source_;
    std::string buffer_; // its first used_ bytes are the window's
    size_t used_ = 0;
    const char* data_ = nullptr;
    size_t base_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
    bool inPlace_ = false;
    bool failed_ = false;
    std::string readError_;
    // Position up to which newlines have been counted into lines_; it is measured from the
    // document's start, not the window's.
    size_t counted_ = 0;
    size_t lines_ = 0;
};

// The first '<' or '&' of `size` bytes, or `size`.
size_t markupIn(const char* text, size_t size)
{
    const void* less = memchr(text, '<', size);
    size_t limit = less != nullptr ? static_cast<size_t>(static_cast<const char*>(less) - text) : size;
    // Searching for '&' only before the '<' already found gives the earlier of the two without
    // scanning further: for "ab&c<d" the limit is 4 and the result 2.
    const void* amp = memchr(text, '&', limit);
    return amp != nullptr ? static_cast<size_t>(static_cast<const char*>(amp) - text) : limit;
}

class XmlParser {
public:
    XmlParser(XmlSource& source, const XmlLimits& limits, XmlTextSink* sink)
        : window_(source), limits_(limits), sink_(sink)
    {
    }

    bool parse(std::unique_ptr<XmlElement>& root, std::string& error)
    {
        bool ok = document(root);
        if (!ok) {
            error = plainError_ ? error_ : "its XML " + error_ + " (line " + std::to_string(errorLine_) + ")";
        }
        return ok;
    }

private:
    // Whether `count` bytes from the current one can be read.
    bool more(size_t count) { return at_ + count <= window_.end() || window_.reach(at_, at_ + count); }
    bool atEnd() { return !more(1); }
    char current() const { return window_.at(at_); }

    bool failOnLine(const std::string& why, size_t line)
    {
        // A read error takes precedence over the syntax complaint, since an unclosed tag or
        // missing name may be just the result of the bytes stopping there.
        if (window_.readFailed()) {
            error_ = window_.readError();
            plainError_ = true;
        } else {
            error_ = why;
            errorLine_ = line;
        }
        return false;
    }
    bool fail(const std::string& why) { return failOnLine(why, window_.lineAt(at_)); }

    bool startsWith(std::string_view prefix)
    {
        // False also when fewer bytes than the prefix remain, so callers can test near the
        // document's end without checking first.
        return more(prefix.size()) && window_.view(at_, prefix.size()) == prefix;
    }
    void skipSpace()
    {
        while (more(1) && isSpace(current())) {
            ++at_;
        }
    }

    // Moves past the next `end` (a few bytes), handing `take` the bytes
    // before it in pieces; false when the document ends first.
    template <class Take> bool through(std::string_view end, Take take)
    {
        for (;;) {
            if (!more(end.size())) {
                return false;
            }
            // Covers everything the window holds, which may be far more than was asked for; the
            // pieces passed to `take` are therefore as large as the reads allow.
            std::string_view held = window_.view(at_, window_.end() - at_);
            size_t found = held.find(end);
            if (found != std::string_view::npos) {
                // A false from `take` gives the same result as a missing end, so a caller whose
                // `take` can refuse has to remember which happened.
                if (!take(held.substr(0, found))) {
                    return false;
                }
                at_ += found + end.size();
                return true;
            }
            // The last bytes may start `end`: they are looked at again.
            size_t safe = held.size() - (end.size() - 1);
            if (!take(held.substr(0, safe))) {
                return false;
            }
            at_ += safe;
        }
    }

    // Moves past `end`, which must come; `what` names the construct.
    bool skipPast(std::string_view end, const char* what)
    {
        // Taken before the search, because the message should point to where the construct began
        // and those bytes may have left the window by the time its end is found missing.
        size_t line = window_.lineAt(at_);
        if (!through(end, [](std::string_view) { return true; })) {
            return failOnLine(std::string("has ") + what + " that is never closed", line);
        }
        return true;
    }

    bool name(std::string& out)
    {
        size_t start = at_;
        if (atEnd() || !isNameStart(current())) {
            return fail("has a name that does not start as XML names do");
        }
        // Reads with `start` as the byte to keep, not at_, because the whole name must still be in
        // the window when it is copied out below.
        while ((at_ < window_.end() || window_.reach(start, at_ + 1)) && isNameChar(current())) {
            ++at_;
            // Checked at each step, so an endless name stops after one byte too many instead of
            // growing the window.
            if (at_ - start > limits_.nameLength) {
                return fail("has a name longer than " + std::to_string(limits_.nameLength) + " characters");
            }
        }
        out.assign(window_.view(start, at_ - start));
        return true;
    }

    // A reference after its '&': appended to `out`.
    bool reference(std::string& out)
    {
        // The result is ignored on purpose: fewer than 33 bytes may remain after a valid
        // reference. The cap of 33 allows 32 bytes before the ';' and keeps a stray '&' from
        // starting a long search.
        more(33);
        size_t held = window_.end() - at_ < 33 ? window_.end() - at_ : 33;
        std::string_view ahead = window_.view(at_, held);
        size_t semicolon = ahead.find(';');
        if (semicolon == std::string_view::npos) {
            return fail("has an '&' that starts no reference");
        }
        std::string_view ref = ahead.substr(0, semicolon);
        if (!ref.empty() && ref[0] == '#') {
            uint32_t code = 0;
            // Only a lowercase 'x' marks hexadecimal; "&#X41;" goes on as decimal and is refused
            // at the 'X'.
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
                // Stopping here keeps the 32-bit value from wrapping: the most that can enter the
                // next step is 0x10FFFF, and times 16 plus 15 that is 0x10FFFFFF. The value that
                // broke out is then refused by the range test below.
                if (code > 0x10FFFF) {
                    break;
                }
            }
            // Leaves out zero and most control characters, the surrogates 0xD800 to 0xDFFF, and
            // 0xFFFE and 0xFFFF.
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
        // at_ stands just after the '&', so this skips the name and its ';'. It comes last, so
        // that the failures above report the line where the reference starts.
        at_ += semicolon + 1;
        return true;
    }

    bool attributeValue(std::string& value)
    {
        if (atEnd() || (current() != '"' && current() != '\'')) {
            return fail("has an attribute whose value is not in quotes");
        }
        // Remembers which quote opened the value, so the other kind can appear inside it as plain
        // text.
        char quote = current();
        ++at_;
        value.clear();
        for (;;) {
            if (atEnd()) {
                return fail("has an attribute value that is never closed");
            }
            char c = current();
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
            // Tested after each addition, so a value may pass the limit by one character's bytes
            // before it is refused; a value of exactly the limit is accepted.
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
            // Noted before the space is skipped, because it matters only if another attribute
            // follows: `<a b="1"c="2">` is refused while `<a b="1"/>` is fine.
            bool spaced = !atEnd() && isSpace(current());
            skipSpace();
            if (atEnd()) {
                return fail("has a start tag that is never closed");
            }
            if (startsWith("/>")) {
                at_ += 2;
                empty = true;
                return true;
            }
            if (current() == '>') {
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
            if (atEnd() || current() != '=') {
                return fail("has an attribute without '='");
            }
            ++at_;
            skipSpace();
            if (!attributeValue(value)) {
                return false;
            }
            // A linear search over the attributes so far, kept cheap by the limit on their number.
            // It must come before the move below, which empties attributeName.
            if (element.attribute(attributeName) != nullptr) {
                return fail("gives the attribute " + attributeName + " twice");
            }
            if (element.attributes.size() == limits_.attributes) {
                return fail("has an element with more than " + std::to_string(limits_.attributes) + " attributes");
            }
            element.attributes.emplace_back(std::move(attributeName), std::move(value));
        }
    }

    // An element open in the document, and where its text goes.
    struct Open {
        // Not owned: the parent's children, or the caller's root, hold the element. Each is
        // allocated separately, so this pointer stays good while sibling lists grow.
        XmlElement* element;
        bool streamed; // to the sink
        bool owned;    // held in ownedText (else `text` points into the document)
    };

    // Text for the open element: to the sink, or kept as a view while it
    // is one piece of a document read in place without references, copied
    // once it is not. `inDocument`: the piece points into the document.
    bool addText(Open& open, std::string_view piece, bool inDocument = true)
    {
        // Streamed text returns before the length check, so textLength bounds only what the tree
        // keeps. The piece may point into the window's buffer, so a sink that needs it later has
        // to copy it.
        if (open.streamed) {
            std::string why;
            if (!sink_->text(piece, why)) {
                error_ = why;
                plainError_ = true;
                return false;
            }
            return true;
        }
        XmlElement& element = *open.element;
        // Only one of the two holds text at a time, since `text` is emptied when the copy starts.
        // Adding the new piece before the test refuses it before any memory is spent on it.
        size_t held = (open.owned ? element.ownedText.size() : element.text.size()) + piece.size();
        if (held > limits_.textLength) {
            return fail("has more than " + std::to_string(limits_.textLength) + " bytes of text in the element " +
                        element.name);
        }
        // A first piece can stay a view only if the bytes outlast the parse, which neither the
        // window's buffer nor a decoded reference does. For "ab&lt;cd" in place, "ab" starts as a
        // view, then the '<' causes the copy and "cd" is appended.
        if (!open.owned && element.text.empty() && window_.inPlace() && inDocument) {
            element.text = piece;
            return true;
        }
        if (!open.owned) {
            element.ownedText.assign(element.text);
            element.text = std::string_view();
            open.owned = true;
        }
        element.ownedText += piece;
        return true;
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
            char c = current();
            if (c == '>') {
                ++at_;
                return true;
            }
            if (c == '[') {
                return fail("has a DOCTYPE with an internal subset, which the host does not read");
            }
            // The quoted identifier is skipped whole, so a '>' within it does not end the DOCTYPE.
            // `c` is a local copy, so the one-byte view given to through() survives the window
            // moving.
            if (c == '"' || c == '\'') {
                ++at_;
                if (!through(std::string_view(&c, 1), [](std::string_view) { return true; })) {
                    return fail("has a DOCTYPE that is never closed");
                }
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
            // Longer openings are tested before the shorter ones they begin with: "<!" would
            // otherwise catch comments and the DOCTYPE, and refuse them.
            if (startsWith("<!--")) {
                at_ += 4;
                if (!skipPast("-->", "a comment")) {
                    return false;
                }
            } else if (startsWith("<!DOCTYPE")) {
                // The caller keeps sawDoctype between its two calls. A second DOCTYPE is refused,
                // and so is one after the root, where prolog is false.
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

    // The element just read: open it (unless it closed itself), telling
    // the sink.
    void opened(XmlElement& element, bool empty, std::vector<Open>& open)
    {
        // Asked before the push, so open.size() is the number of ancestors: 0 for the root, 1 for
        // its children. Self-closing elements are announced too, though no text will follow for
        // them.
        bool streamed = sink_ != nullptr && sink_->opens(element, open.size());
        if (!empty) {
            open.push_back({&element, streamed, false});
        }
    }

    // Plain text up to the next '<' or '&' (or the window's end), for the
    // open element.
    bool plainText(Open& open)
    {
        // Two bytes are held back at the window's end (but at the
        // document's), so that a "]]>" across two reads is seen whole.
        bool three = more(3);
        std::string_view held = window_.view(at_, window_.end() - at_);
        size_t stop = markupIn(held.data(), held.size());
        // With 10 bytes held and no markup, 8 are taken now. The piece is never empty: the caller
        // has seen that the first byte is neither '<' nor '&', and holding back two of three or
        // more leaves at least one.
        size_t piece = stop < held.size() || !three ? stop : held.size() - 2;
        // Looks two bytes beyond the piece, so a "]]>" starting on its last byte is found before
        // that byte is handed on.
        std::string_view scope = held.substr(0, piece + 2 < held.size() ? piece + 2 : held.size());
        size_t closing = scope.find("]]>");
        if (closing != std::string_view::npos && closing < piece) {
            at_ += closing;
            return fail("has ']]>' in text");
        }
        if (!addText(open, held.substr(0, piece))) {
            return false;
        }
        at_ += piece;
        return true;
    }

    bool document(std::unique_ptr<XmlElement>& root)
    {
        // A UTF-8 byte order mark is accepted only as the document's very first bytes.
        if (startsWith("\xEF\xBB\xBF")) {
            at_ += 3;
        }
        // The byte after "<?xml" decides: "<?xml-stylesheet" is not a declaration, so it is left
        // for misc() to refuse as a processing instruction.
        if (startsWith("<?xml") && more(6) && (isSpace(window_.at(at_ + 5)) || window_.at(at_ + 5) == '?')) {
            // Limits the search for "?>" to 1026 bytes from the '<', so an unclosed declaration is
            // refused early. A shorter document is normal, hence the ignored result; the
            // declaration's content is not examined.
            more(1026);
            size_t held = window_.end() - at_ < 1026 ? window_.end() - at_ : 1026;
            size_t end = window_.view(at_, held).find("?>");
            if (end == std::string_view::npos) {
                return fail("has an XML declaration that is never closed");
            }
            at_ += end + 2;
        }
        bool sawDoctype = false;
        if (!misc(true, sawDoctype)) {
            return false;
        }
        if (atEnd() || current() != '<') {
            return fail(atEnd() ? "has no root element" : "has text before its root element");
        }
        ++at_;
        root = std::make_unique<XmlElement>();
        bool empty = false;
        if (!startTag(*root, empty)) {
            return false;
        }
        size_t elements = 1;
        std::vector<Open> open;
        opened(*root, empty, open);
        // A self-closing root was never pushed, so the loop is skipped. Otherwise each pass
        // handles one item: a reference, a run of text, a tag, a comment or a CDATA section.
        while (!open.empty()) {
            // Valid for this pass only: opened() may reallocate the vector and pop_back() removes
            // the entry, so nothing uses `current` after either.
            Open& current = open.back();
            XmlElement& element = *current.element;
            if (atEnd()) {
                return fail("ends inside the element " + element.name);
            }
            char c = this->current();
            if (c == '&') {
                std::string decoded;
                ++at_;
                // `decoded` dies at the end of this block, so the false makes addText() copy it
                // rather than keep a view.
                if (!reference(decoded) || !addText(current, decoded, false)) {
                    return false;
                }
            } else if (c != '<') {
                if (!plainText(current)) {
                    return false;
                }
            } else if (startsWith("</")) {
                at_ += 2;
                std::string closing;
                if (!name(closing)) {
                    return false;
                }
                // Only the innermost open element may be closed, so `<a><b></a>` is refused at the
                // "</a>".
                if (closing != element.name) {
                    return fail("closes " + closing + " where " + element.name + " is open");
                }
                skipSpace();
                if (atEnd() || this->current() != '>') {
                    return fail("has an end tag that is never closed");
                }
                ++at_;
                if (current.owned) {
                    // Set only now, when ownedText has stopped growing, since each append could
                    // move its characters. From here the view depends on the element staying where
                    // it is and ownedText staying unchanged.
                    element.text = element.ownedText;
                }
                open.pop_back();
            } else if (startsWith("<!--")) {
                at_ += 4;
                if (!skipPast("-->", "a comment")) {
                    return false;
                }
            } else if (startsWith("<![CDATA[")) {
                at_ += 9;
                size_t line = window_.lineAt(at_);
                // Tells a refusal by addText() from a missing "]]>". The former has already
                // recorded its reason, which the message for an unclosed section would overwrite.
                bool sinkRefused = false;
                bool closed = through("]]>", [&](std::string_view piece) {
                    sinkRefused = !addText(current, piece);
                    return !sinkRefused;
                });
                if (sinkRefused) {
                    return false;
                }
                if (!closed) {
                    return failOnLine("has a CDATA section that is never closed", line);
                }
            } else if (startsWith("<!ENTITY")) {
                return fail("declares an entity, which the host does not read");
            } else if (startsWith("<!") || startsWith("<?")) {
                return fail("has a declaration or processing instruction inside an element");
            } else {
                // The root was counted as 1, so the limit covers it as well. Both limits are
                // tested before the child is allocated.
                if (++elements > limits_.elements) {
                    return fail("has more than " + std::to_string(limits_.elements) + " elements");
                }
                // open.size() is the depth the child would have. With a limit of 32 the deepest
                // element has 31 ancestors, and one more level is refused even if it closes
                // itself.
                if (open.size() >= limits_.depth) {
                    return fail("nests elements deeper than " + std::to_string(limits_.depth));
                }
                ++at_;
                // Joins the tree before its tag is read, so a failure leaves a half-filled child
                // behind; parseXml() then discards the whole tree.
                element.children.push_back(std::make_unique<XmlElement>());
                XmlElement& child = *element.children.back();
                if (!startTag(child, empty)) {
                    return false;
                }
                opened(child, empty, open);
            }
        }
        if (!misc(false, sawDoctype)) {
            return false;
        }
        if (!atEnd()) {
            return fail("has more after its root element");
        }
        // A read that failed after the root closed looks like a normal end of the document, so it
        // has to be checked before success is reported. The empty reason is never shown, as
        // failOnLine() substitutes the source's.
        if (window_.readFailed()) {
            return fail("");
        }
        return true;
    }

    XmlWindow window_;
    // A reference, so the limits given to the constructor must outlive the parser; both live
    // within one parseXml() call.
    const XmlLimits& limits_;
    XmlTextSink* sink_;
    size_t at_ = 0;
    std::string error_;
    size_t errorLine_ = 0;
    bool plainError_ = false; // error_ is the source's or the sink's own
};

} // namespace

bool parseXml(XmlSource& source, std::unique_ptr<XmlElement>& root, std::string& error, const XmlLimits& limits,
    XmlTextSink* sink)
{
    root.reset();
    bool ok = false;
    // Strings, the window and the tree can all throw when memory runs out; catching it here lets
    // callers rely on the return value alone.
    try {
        XmlParser parser(source, limits, sink);
        ok = parser.parse(root, error);
    } catch (const std::exception&) {
        error = "not enough memory to read its XML";
    }
    if (!ok) {
        // A failed parse leaves the caller a null root, never a partial tree, whether it ended by
        // a refusal or an exception.
        root.reset();
    }
    return ok;
}

bool parseXml(std::string_view document, std::unique_ptr<XmlElement>& root, std::string& error, const XmlLimits& limits)
{
    // The source lives only for this call, while the tree may keep views into the bytes of
    // `document` itself.
    MemoryXmlSource source(document);
    return parseXml(source, root, error, limits, nullptr);
}

} // namespace talvenor
