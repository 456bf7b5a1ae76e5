#include "tools/srf_header.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodeVertexColor, AddsTheBaseModulo32Bits)
{
    struct Case {
        uint32_t colorNumber;
        uint32_t value;
        int32_t asStored;
    };
    const Case cases[] = {
        {0xFFFFFF, 0x3FFFFFFF, 1073741823}, {0, 0x3F000000, 1056964608},
        {0x1000000, 0x40000000, 1073741824},  // carries into the top byte
        {0xFFFFFFFF, 0x3EFFFFFF, 1056964607}, // the number -1 wraps around
        {0x00FF0000, 0x3FFF0000, 1073676288}, // red lands in bits 16 to 23
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colorNumber);
        EXPECT_EQ(encodeVertexColor(c.colorNumber), c.value);
        EXPECT_EQ(static_cast<int32_t>(encodeVertexColor(c.colorNumber)), c.asStored);
    }
}

} // namespace
