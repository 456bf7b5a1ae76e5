#include "tools/hex_color.h"

#include <stdint.h>
#include <string.h>

#include "plugin/host_binding.h"
#include "tools/kept_text.h"
#include "tools/signed_bits.h"

namespace {

// The value of a hexadecimal digit; -1 for every other character, small
// letters included.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 2^63: the first double sum that no longer fits a signed 64-bit integer.
constexpr double twoToThe63 = 9223372036854775808.0;

} // namespace

int32_t parseHexColor(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    size_t length = strlen(text);
    int32_t sum = 0;
    // 16^position; exact up to 16^255 and infinite beyond, where every
    // digit other than 0 pushes the sum past 2^63.
    double weight = 1.0;
    for (size_t position = 0; position < length; ++position, weight *= 16.0) {
        int digit = hexDigitValue(text[length - 1 - position]);
        if (digit <= 0) {
            // Not a digit, or a 0: the sum stays as it is (0 x weight adds
            // nothing, and skipping it avoids 0 x infinity).
            continue;
        }
        // Stored in a double object so that the sum is rounded to double
        // precision even where the FPU computes with more bits.
        volatile double total = static_cast<double>(sum) + digit * weight;
        // A negative sum only arises from eight or more places, and the next
        // digit's weight (16^8 or more) outweighs it, so total is never below
        // 0 here; only its upper end needs a bound before the conversion.
        double rounded = total;
        // The low 32 bits of the sum, read as two's complement.
        sum = rounded < twoToThe63 ? signedFromBits(static_cast<uint32_t>(static_cast<uint64_t>(rounded) & 0xFFFFFFFFu))
                                   : 0;
    }
    return sum;
}

bool askHexColor(int32_t* color)
{
    char* answer = static_cast<char*>(allocateKeptBlock(hostBufferSize));
    if (answer == nullptr) {
        // Not a cancel: the user was never asked.
        HostFunctions.tvLogText("Not enough memory to ask for a color.");
        return false;
    }
    int entered = HostFunctions.tvGetTextInput("Please enter the color in hexadecimals (without 0x)", "FFFFFF", answer);
    if (entered <= 0) {
        return false;
    }
    // The host is given no length; whatever it wrote, the text ends in the buffer.
    answer[hostBufferSize - 1] = '\0';
    logKeptText("The color entered in hexadecimal format is: %s", answer);
    int32_t value = parseHexColor(answer);
    logKeptText("The corresponding decimal value is: %d", static_cast<int>(value));
    *color = value;
    return true;
}

int32_t hexColorDialog()
{
    int32_t color = 0;
    askHexColor(&color);
    return color;
}
