// Shared pieces of the tool tests: the fixture that resets the fake host, a
// scripted surface, and the transcript lines every run that reaches the menu
// begins with.
#ifndef CHROMIRA_TESTS_SUPPORT_TOOL_TEST_SUPPORT_H
#define CHROMIRA_TESTS_SUPPORT_TOOL_TEST_SUPPORT_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "tools/tool_run.h"

namespace tooltest {

inline const std::string menuText = "Please select one of the following functions:<P>"
                                    "1: Change colors of vertices <BR>"
                                    "2: Print the header information of the current surface to the Log tab <BR>"
                                    "3: Print a range of color values of the current surface to the Log tab <BR>"
                                    "4: Hexadecimal to decimal converter for HTML color codes <BR>"
                                    "5: Write header information of current surface to a text file <BR>";

inline std::string logLine(const std::string& text)
{
    return "tvLogText(" + fakeHostQuote(text.c_str()) + ")";
}

// The calls of a run up to and including the menu prompt.
inline std::vector<std::string> untilMenu()
{
    return {
        "tvShowLogTab()",
        logLine("\nChromira> Started..."),
        "tvGetCurrentVMR(ptr, ptr, ptr)",
        "tvGetScene(ptr)",
        "tvGetCurrentSRF(ptr)",
        "tvGetIntegerInput(" + fakeHostQuote(menuText.c_str()) + ", 1, 1, 5)",
    };
}

// untilMenu() followed by `rest`.
inline std::vector<std::string> afterMenu(const std::vector<std::string>& rest)
{
    std::vector<std::string> lines = untilMenu();
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// A surface of `count` vertices whose colour i is 1000 + i, with distinct
// header values and the reserved ranges filled with junk (which nothing
// may read).
inline void scriptSurface(int32_t count, const char* fileName = "/data/left.srf")
{
    FakeHost& host = fakeHost();
    host.setVertices(count);
    for (size_t i = 0; i < host.colors.size(); ++i) {
        host.colors[i] = 1000 + static_cast<int32_t>(i);
    }
    SrfHeader& h = host.header;
    h.numTriangles = 196;
    std::memset(h.reserved1, 0xAB, sizeof h.reserved1);
    std::memset(h.reserved2, 0xCD, sizeof h.reserved2);
    std::memset(h.reserved3, 0xEF, sizeof h.reserved3);
    h.visible = 1;
    h.renderMode = 2;
    h.curvatureColorA = {0.5f, 0.25f, 0.125f};
    h.curvatureColorB = {-0.5f, 0.75f, 1.0f};
    h.meshCenterX = 128.0f;
    h.meshCenterY = 127.5f;
    h.meshCenterZ = -3.0f;
    h.meshRotationX = 0.0f;
    h.meshRotationY = 90.0f;
    h.meshRotationZ = -45.25f;
    h.useStrips = 1;
    h.numStripElements = 7;
    if (fileName != nullptr) {
        host.fileName = fileName;
    } else {
        host.fileName.reset();
    }
}

// The report of tooltest::scriptSurface's record, with `nameLine` as its
// third line.
inline std::string expectedReport(const std::string& nameLine)
{
    return "\nSRF filename: \n" + nameLine +
           "\n"
           "Number of vertices: 100\n"
           "Number of triangles: 196\n"
           "Mesh center: X: 128.000000, Y: 127.500000, Z: -3.000000\n"
           "Visible: 1\n"
           "Mesh curvature colors: \n"
           "Concave red: 0.500000, green: 0.250000, blue: 0.125000\n"
           "Convex red: -0.500000, green: 0.750000, blue: 1.000000\n"
           "Mesh rotation X: 0.000000, Y: 90.000000, Z: -45.250000\n"
           "Number of triangle strip elements: 7\n"
           "Use strips: 1\n"
           "Render mode: 2\n";
}

// The colours scriptSurface(count) gives.
inline std::vector<int32_t> originalColors(int32_t count)
{
    std::vector<int32_t> colors;
    for (int32_t i = 0; i < count; ++i) {
        colors.push_back(1000 + i);
    }
    return colors;
}

class FakeHostTest : public ::testing::Test {
protected:
    void SetUp() override { fakeHost().reset(); }
    void TearDown() override { fakeHost().reset(); }

    static const std::vector<std::string>& calls() { return fakeHost().calls; }
};

} // namespace tooltest

#endif
