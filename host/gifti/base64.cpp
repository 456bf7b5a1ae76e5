#include "host/gifti/base64.h"

#include <array>
#include <cstdint>

namespace talvenor {

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

bool decodeBase64(std::string_view text, std::string& out)
{
    static const std::array<uint8_t, 256> table = decodingTable();
    out.clear();
    out.reserve(base64DecodedBound(text));
    uint32_t group = 0;
    int inGroup = 0;
    int padded = 0;
    for (char c : text) {
        uint8_t value = table[static_cast<unsigned char>(c)];
        if (value == space) {
            continue;
        }
        if (value == notBase64) {
            return false;
        }
        if (value == padding) {
            // Only the last one or two characters of a group.
            if (inGroup < 2) {
                return false;
            }
            ++padded;
            group <<= 6;
            if (++inGroup == 4) {
                break;
            }
            continue;
        }
        if (padded > 0) {
            return false;
        }
        group = (group << 6) | value;
        if (++inGroup == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8);
            out += static_cast<char>(group);
            group = 0;
            inGroup = 0;
        }
    }
    if (padded > 0) {
        if (inGroup != 4) {
            return false;
        }
        out += static_cast<char>(group >> 16);
        if (padded == 1) {
            out += static_cast<char>(group >> 8);
        }
        // Only white space may follow the padding.
        size_t end = text.find_last_of('=');
        for (size_t i = end + 1; i < text.size(); ++i) {
            if (table[static_cast<unsigned char>(text[i])] != space) {
                return false;
            }
        }
        return true;
    }
    return inGroup == 0;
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
