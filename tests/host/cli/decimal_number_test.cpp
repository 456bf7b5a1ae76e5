// Whole numbers on the command line are plain decimal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/cli/decimal_number.h"

namespace {

using talvenor::parseDecimalNumber;

TEST(DecimalNumber, DigitsOnlyWithinTheRange)
{
    struct Case {
        const char* text;
        uint64_t lowest, highest;
        bool accepted;
        uint64_t value;
    };
    // Read as 1000, "1e3" would lie within 0 to 10000, so only its form can get it refused. The
    // number one past 64 bits would wrap to 0, which is in range too, so a missed overflow would
    // show as an accepted row.
    const Case cases[] = {
        {"10", 1, 100, true, 10},
        {"010", 1, 100, true, 10}, // leading zeros: still ten, never eight
        {"0", 0, 5, true, 0},
        {"1", 1, 1, true, 1},
        {"18446744073709551615", 0, UINT64_MAX, true, UINT64_MAX},
        {"0", 1, 100, false, 0},
        {"101", 1, 100, false, 0},
        {"18446744073709551616", 0, UINT64_MAX, false, 0}, // one past 64 bits
        {"0x10", 0, 100, false, 0},
        {"1e3", 0, 10000, false, 0},
        {"-1", 0, 100, false, 0},
        {"+5", 0, 100, false, 0},
        {" 5", 0, 100, false, 0},
        {"5 ", 0, 100, false, 0},
        {"2.0", 0, 100, false, 0},
        {"", 0, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // No row expects 77, so finding it after a refusal shows that the output was left alone.
        uint64_t value = 77;
        EXPECT_EQ(parseDecimalNumber(c.text, c.lowest, c.highest, value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : 77u);
    }
}

} // namespace
