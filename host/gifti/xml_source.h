// Where the XML reader's bytes come from: read in order, a piece at a time,
// and from the first byte again for a second reading. A document held in
// memory is read in place (its text may then point into it) unless it is
// asked to come in pieces; a file is read in pieces, never held whole.
#ifndef TALVENOR_HOST_GIFTI_XML_SOURCE_H
#define TALVENOR_HOST_GIFTI_XML_SOURCE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace talvenor {

class XmlSource {
public:
    virtual ~XmlSource() = default;
    // Reads up to `size` next bytes into `out`; `got` is how many, 0 at the
    // end. False, with the reason in words in `error`, when reading fails.
    virtual bool read(char* out, size_t size, size_t& got, std::string& error) = 0;
    // Goes back to the first byte. False, with the reason, when it cannot.
    virtual bool restart(std::string& error) = 0;
    // The whole document when it may be read in place; null when it comes
    // in pieces only.
    virtual const std::string_view* whole() const { return nullptr; }
};

// A document in memory, which must outlive the source: read in place, or,
// with `pieceSize` > 0, handed over at most `pieceSize` bytes a read (as a
// file would be, to test the reading of every piece boundary).
class MemoryXmlSource : public XmlSource {
public:
    explicit MemoryXmlSource(std::string_view document, size_t pieceSize = 0)
        : document_(document), pieceSize_(pieceSize)
    {
    }
    bool read(char* out, size_t size, size_t& got, std::string& error) override;
    bool restart(std::string& error) override;
    const std::string_view* whole() const override { return pieceSize_ == 0 ? &document_ : nullptr; }

private:
    std::string_view document_;
    size_t pieceSize_;
    size_t at_ = 0;
};

// An open file read from its first byte (the caller closes it).
class FileXmlSource : public XmlSource {
public:
    explicit FileXmlSource(std::FILE* file) : file_(file) { }
    bool read(char* out, size_t size, size_t& got, std::string& error) override;
    bool restart(std::string& error) override;

private:
    std::FILE* file_;
};

} // namespace talvenor

#endif
