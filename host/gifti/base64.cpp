/*
 * Turns base64 text into bytes and bytes into base64 text. Decoding looks each character up in one
 * 256-entry table and gathers the values into 24-bit groups; a group cut by a piece's end waits in
 * group_ and inGroup_ for the next add(). Once padding is seen, padded_ keeps later pieces out of
 * the main loop. A cut last group shows only in finish(), to be called after the last add().
 */
#include "host/gifti/base64.h"

#include <array>
#include <cstdint>

namespace talvenor {

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// These markers lie above 63, the highest six-bit value, so one comparison tells them from the
// alphabet.
constexpr uint8_t notBase64 = 0xFF;
constexpr uint8_t space = 0xFE;
constexpr uint8_t padding = 0xFD;

std::array<uint8_t, 256> decodingTable()
{
    std::array<uint8_t, 256> table {};
    table.fill(notBase64);
    for (uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = i;
    }
    for (char c : {' ', '\t', '\n', '\r'}) {
        table[static_cast<unsigned char>(c)] = space;
    }
    table['='] = padding;
    return table;
}

} // namespace

bool Base64Decoder::add(std::string_view piece, std::string& out)
{
    static const std::array<uint8_t, 256> table = decodingTable();
    const unsigned char* at = reinterpret_cast<const unsigned char*>(piece.data());
    const unsigned char* end = at + piece.size();
    // Four characters of the alphabet at a time while they come so.
    if (padded_ == 0) {
        out.reserve(out.size() + piece.size() / 4 * 3 + 3);
        while (at != end) {
            // The fast path needs an empty group; one begun earlier is completed by single
            // characters first.
            if (inGroup_ == 0) {
                while (end - at >= 4) {
                    uint32_t a = table[at[0]], b = table[at[1]], c = table[at[2]], d = table[at[3]];
                    // A marker among the four lifts the OR to 64 or more, and the steps below sort
                    // them out singly.
                    if ((a | b | c | d) >= 64) {
                        break;
                    }
                    // TWFu gives 19, 22, 5 and 46, which pack into the bytes of "Man".
                    uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
                    char bytes[3] = {
                        static_cast<char>(group >> 16), static_cast<char>(group >> 8), static_cast<char>(group)};
                    out.append(bytes, 3);
                    at += 4;
                }
                if (at == end) {
                    break;
                }
            }
            uint8_t value = table[*at];
            if (value == space) {
                ++at;
                continue;
            }
            if (value == notBase64) {
                return false;
            }
            if (value == padding) {
                // `at` stays on the '=' so that the loop below counts it.
                break;
            }
            ++at;
            group_ = (group_ << 6) | value;
            if (++inGroup_ == 4) {
                char bytes[3] = {
                    static_cast<char>(group_ >> 16), static_cast<char>(group_ >> 8), static_cast<char>(group_)};
                out.append(bytes, 3);
                group_ = 0;
                inGroup_ = 0;
            }
        }
    }
    // Padding: only the last one or two characters of the last group, then
    // white space.
    for (; at != end; ++at) {
        uint8_t value = table[*at];
        if (value == space) {
            continue;
        }
        // A group needs two characters to hold one byte, and one filled to 4 takes no more.
        if (value != padding || inGroup_ < 2 || inGroup_ == 4) {
            return false;
        }
        ++padded_;
        group_ <<= 6;
        if (++inGroup_ == 4) {
            // TQ== gives one byte, "M", and TWE= two, "Ma". inGroup_ stays at 4, which finish()
            // reads as a closed group.
            out += static_cast<char>(group_ >> 16);
            if (padded_ == 1) {
                out += static_cast<char>(group_ >> 8);
            }
        }
    }
    return true;
}

bool decodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    Base64Decoder decoder;
    return decoder.add(text, out) && decoder.finish();
}

void appendBase64(const unsigned char* data, size_t size, std::string& out)
{
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t group =
            (static_cast<uint32_t>(data[i]) << 16) | (static_cast<uint32_t>(data[i + 1]) << 8) | data[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=".
    if (i < size) {
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < size) {
            group |= static_cast<uint32_t>(data[i + 1]) << 8;
        }
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < size ? alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
}

} // namespace talvenor
