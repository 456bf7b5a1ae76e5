// Base64 (RFC 4648, the standard alphabet with '=' padding) as GIFTI data
// uses it. White space between the characters is read over.
#ifndef TALVENOR_HOST_GIFTI_BASE64_H
#define TALVENOR_HOST_GIFTI_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvenor {

// Most bytes `text` can decode to: a bound to check counts against before
// anything is allocated.
inline size_t base64DecodedBound(std::string_view text)
{
    return text.size() / 4 * 3 + 3;
}

// Decodes base64 text that comes in pieces split anywhere.
class Base64Decoder {
public:
    // Decodes the next piece, appending its bytes to `out`. False once the
    // text is not base64: a character outside the alphabet, padding but at
    // the end of the last group, anything but white space after it.
    bool add(std::string_view piece, std::string& out);
    // The end of the text: false when its last group is cut.
    bool finish() const { return padded_ > 0 ? inGroup_ == 4 : inGroup_ == 0; }

private:
    uint32_t group_ = 0;
    int inGroup_ = 0;
    int padded_ = 0;
};

// Decodes `text` into `out`. False when it is not base64 (Base64Decoder).
bool decodeBase64(std::string_view text, std::string& out);

// Encodes `size` bytes and appends them to `out`; a call with a size that is
// not a multiple of 3 ends the text (its padding).
void appendBase64(const unsigned char* data, size_t size, std::string& out);

} // namespace talvenor

#endif
