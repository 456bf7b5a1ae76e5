/*
 * Hands out bytes in order between at_ and end_, which span either the caller's memory or the
 * filled, unused part of the buffer. With a file, a pointer from data() holds only until the next
 * ensure(), as refill() may move the bytes.
 */
#include "host/ply/byte_input.h"

#include <cerrno>
#include <cstring>

#include "host/files/system_error.h"

namespace talvenor {

ByteInput::ByteInput(std::string_view data) : at_(data.data()), end_(data.data() + data.size()), size_(data.size())
{
}

ByteInput::ByteInput(std::FILE* file, uint64_t size) : file_(file), buffer_(bufferSize), size_(size)
{
    at_ = buffer_.data();
    end_ = at_;
}

bool ByteInput::readInto(char* out, size_t count)
{
    size_t buffered = available() < count ? available() : count;
    if (buffered > 0) {
        memcpy(out, at_, buffered);
        advance(buffered);
    }
    if (buffered == count) {
        return true;
    }
    if (file_ == nullptr || !readError_.empty()) {
        return false;
    }
    size_t wanted = count - buffered;
    size_t got = std::fread(out + buffered, 1, wanted, file_);
    // These bytes bypass advance(), so they are counted here to keep remaining() right.
    consumed_ += got;
    if (got != wanted && std::ferror(file_)) {
        readError_ = "cannot read the file: " + systemErrorText(errno);
    }
    return got == wanted;
}

bool ByteInput::refill(size_t count)
{
    if (file_ == nullptr || count > bufferSize || !readError_.empty()) {
        return false;
    }
    // Keep the bytes not yet used at the front, then fill up behind them.
    size_t kept = available();
    if (kept > 0 && at_ != buffer_.data()) {
        memmove(buffer_.data(), at_, kept);
    }
    char* start = buffer_.data();
    size_t filled = kept;
    while (filled < count) {
        // Asks for all the free room, not just count, so that later small requests find their
        // bytes buffered.
        size_t got = std::fread(start + filled, 1, bufferSize - filled, file_);
        filled += got;
        if (got == 0) {
            if (std::ferror(file_)) {
                readError_ = "cannot read the file: " + systemErrorText(errno);
            }
            break;
        }
    }
    // Set even when fewer than count bytes came, so that those that did stay readable.
    at_ = start;
    end_ = start + filled;
    return filled >= count;
}

} // namespace talvenor
