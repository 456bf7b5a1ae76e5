/*
 * Hands an XML document to its reader in pieces, copied from memory at a position each read moves
 * on, or read through a C stream.
 */
#include "host/gifti/xml_source.h"

#include <cerrno>
#include <cstring>

#include "host/files/system_error.h"

namespace talvenor {

bool MemoryXmlSource::read(char* out, size_t size, size_t& got, std::string&)
{
    got = document_.size() - at_;
    got = got < size ? got : size;
    // Ten bytes with pieces of 4 and room for 8 come as 4, 4, 2 and then 0.
    got = pieceSize_ > 0 && got > pieceSize_ ? pieceSize_ : got;
    if (got > 0) {
        memcpy(out, document_.data() + at_, got);
    }
    at_ += got;
    return true;
}

bool MemoryXmlSource::restart(std::string&)
{
    at_ = 0;
    return true;
}

bool FileXmlSource::read(char* out, size_t size, size_t& got, std::string& error)
{
    got = std::fread(out, 1, size, file_);
    if (got == 0 && std::ferror(file_)) {
        error = "cannot read the file: " + systemErrorText(errno);
        return false;
    }
    return true;
}

bool FileXmlSource::restart(std::string& error)
{
    // An error mark left on the stream would make a later read that gets 0 bytes at the end report
    // a failure.
    std::clearerr(file_);
    if (std::fseek(file_, 0, SEEK_SET) != 0) {
        error = "cannot read the file again from its start: " + systemErrorText(errno);
        return false;
    }
    return true;
}

} // namespace talvenor
