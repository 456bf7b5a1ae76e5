// Bytes read in order from memory or from an open file, through a buffer of
// bounded size, so that a file of any size is read without being held whole.
#ifndef TALVENOR_HOST_PLY_BYTE_INPUT_H
#define TALVENOR_HOST_PLY_BYTE_INPUT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

class ByteInput {
public:
    // Most bytes ensure() can make readable at once.
    static constexpr size_t bufferSize = 1 << 20;

    // Reads `data`, which must outlive the input.
    explicit ByteInput(std::string_view data);
    // Reads `file` from where it stands; `size` is how many bytes it holds
    // from there (the file's size as the system gave it).
    ByteInput(std::FILE* file, uint64_t size);

    // Makes at least `count` bytes (at most bufferSize) readable at data().
    // False when the input ends (or a read fails: readError) first.
    bool ensure(size_t count) { return static_cast<size_t>(end_ - at_) >= count || refill(count); }
    const char* data() const { return at_; }
    size_t available() const { return static_cast<size_t>(end_ - at_); }
    // Moves past `count` of the available bytes.
    void advance(size_t count)
    {
        at_ += count;
        consumed_ += count;
    }
    // Copies the next `count` bytes (any number) to `out` and moves past
    // them; a file's bytes beyond those already buffered are read straight
    // into `out`, with no copy through the buffer. False when the input ends
    // (or a read fails: readError) first.
    bool readInto(char* out, size_t count);
    // Bytes not yet moved past, by the size given at the start.
    uint64_t remaining() const { return consumed_ < size_ ? size_ - consumed_ : 0; }
    // Empty unless reading the file failed; then the reason.
    const std::string& readError() const { return readError_; }

private:
    bool refill(size_t count);

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    uint64_t size_ = 0;
    uint64_t consumed_ = 0;
    std::string readError_;
};

} // namespace talvenor

#endif
