// Big-endian numbers read in order from bytes held in memory, as FreeSurfer
// writes them. Every read says whether the bytes were there.
#ifndef TALVENOR_HOST_FREESURFER_BIG_ENDIAN_H
#define TALVENOR_HOST_FREESURFER_BIG_ENDIAN_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace talvenor {

// A cursor over bytes it does not own, so the memory behind the view must outlive it. Each read
// compares its width with remaining() first; one that fails moves nothing and leaves its output as
// it was.
class BigEndianInput {
public:
    explicit BigEndianInput(std::string_view data) : data_(data) { }

    size_t remaining() const { return data_.size() - at_; }
    size_t offset() const { return at_; }
    std::string_view rest() const { return data_.substr(at_); }
    // Checks nothing: the caller compares remaining() with what it wants before using these bytes,
    // then calls skip.
    const char* here() const { return data_.data() + at_; }
    bool skip(size_t count)
    {
        if (remaining() < count) {
            return false;
        }
        at_ += count;
        return true;
    }
    // An unsigned number of `width` bytes (at most 4).
    bool unsignedOf(size_t width, uint32_t& value)
    {
        if (remaining() < width) {
            return false;
        }
        value = 0;
        for (size_t i = 0; i < width; ++i) {
            // The bytes 00 01 2C give 0, then 1, then 1 * 256 + 44 = 300. Without the cast to
            // uint8_t, a byte of 80 or above could be sign-extended over the higher bits.
            value = (value << 8) | static_cast<uint8_t>(data_[at_ + i]);
        }
        at_ += width;
        return true;
    }
    bool int32(int32_t& value)
    {
        uint32_t bits = 0;
        if (!unsignedOf(4, bits)) {
            return false;
        }
        value = static_cast<int32_t>(bits);
        return true;
    }
    bool int16(int16_t& value)
    {
        uint32_t bits = 0;
        if (!unsignedOf(2, bits)) {
            return false;
        }
        // Cut to 16 bits before the sign is read: FF 9C is 65436 in `bits` and -100 here.
        value = static_cast<int16_t>(static_cast<uint16_t>(bits));
        return true;
    }
    bool int64(int64_t& value)
    {
        uint32_t high = 0, low = 0;
        // Checked for all 8 bytes at once, so that a number cut short is not half consumed and
        // neither read below can fail.
        if (remaining() < 8) {
            return false;
        }
        unsignedOf(4, high);
        unsignedOf(4, low);
        value = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
        return true;
    }
    bool float32(float& value)
    {
        uint32_t bits = 0;
        if (!unsignedOf(4, bits)) {
            return false;
        }
        // Copies the bits instead of converting the number: 3F 80 00 00 becomes 1.0f, not
        // 1065353216.0f.
        memcpy(&value, &bits, sizeof value);
        return true;
    }

private:
    std::string_view data_;
    size_t at_ = 0;
};

// The big-endian 32-bit word at `at`.
inline uint32_t bigEndian32At(const char* at)
{
    // No bound is checked: four bytes must be readable here.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(at);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// Stores `value` big-endian at `at`.
inline void putBigEndian32(char* at, uint32_t value)
{
    at[0] = static_cast<char>(value >> 24);
    at[1] = static_cast<char>(value >> 16);
    at[2] = static_cast<char>(value >> 8);
    at[3] = static_cast<char>(value);
}

// Appends big-endian numbers to `out`.
inline void appendBigEndian32(std::string& out, uint32_t value)
{
    char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
        static_cast<char>(value)};
    out.append(bytes, 4);
}

inline void appendBigEndianFloat(std::string& out, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    appendBigEndian32(out, bits);
}

} // namespace talvenor

#endif
