// Binding the real plug-in to a host module found by its file name: this
// program links a fixture shared object named Talvenor.exe (one variant per
// program, chosen by FIXTURE_LACKS).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/chromira.h"
#include "plugin/exports.h"
#include "plugin/host_binding.h"
#include "tests/support/fake_host.h"

namespace {

using testing::ElementsAre;

// Deletes through the concrete class, as the tool was made by createPlugin and is owned by the
// caller.
void endTool(TalvenorPluginInterface* tool)
{
    delete static_cast<Chromira*>(tool);
}

#if !defined(FIXTURE_LACKS)

TEST(FixtureBinding, BindsEveryFunctionOfTheModule)
{
    // Starts from all null, so a filled slot can only come from this binding.
    std::memset(&HostFunctions, 0, sizeof HostFunctions);
    ASSERT_TRUE(bindHost());
    // Walks the table as an array. This holds only while the table has nothing but function
    // pointers, in the order of hostFunctionNames.
    const HostFunction* slot = reinterpret_cast<const HostFunction*>(&HostFunctions);
    for (size_t i = 0; i < hostFunctionCount; ++i) {
        SCOPED_TRACE(hostFunctionNames[i]);
        ASSERT_NE(slot[i], nullptr);
        // The fixture looks its function up by name, so a slot bound to a neighbour's function
        // fails.
        EXPECT_EQ(slot[i], fakeHostFunction(hostFunctionNames[i]));
    }
}

TEST(FixtureBinding, ExecuteRunsAgainstTheModule)
{
    FakeHost& host = fakeHost();
    host.reset();
    // The answer 4 picks the hexadecimal converter, which then takes "1A" as its text: 1 * 16 + 10
    // = 26, the value logged last.
    host.integerAnswers = {4};
    host.textAnswers = {FakeBufferAnswer::entered("1A")};
    TalvenorPluginInterface* tool = createPlugin();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->execute());
    EXPECT_THAT(host.logTexts, ElementsAre("\nChromira> Started...", "The color entered in hexadecimal format is: 1A",
                                   "The corresponding decimal value is: 26"));
    EXPECT_TRUE(tool->isAvailable());
    endTool(tool);
}

#elif FIXTURE_LACKS == 1 // the version function

TEST(FixtureBinding, ModuleWithoutVersionFunctionFailsBinding)
{
    // A non-zero fill tells a slot that was set to null from one that was not written at all.
    std::memset(&HostFunctions, 0x5A, sizeof HostFunctions);
    EXPECT_FALSE(bindHost());
    EXPECT_EQ(HostFunctions.tvGetVersionOfTalvenor, nullptr);
    const HostFunction* slot = reinterpret_cast<const HostFunction*>(&HostFunctions);
    // Starts at 1 because slot 0, the version function, is the one slot the failed binding writes.
    for (size_t i = 1; i < hostFunctionCount; ++i) {
        SCOPED_TRACE(hostFunctionNames[i]);
        HostFunction untouched;
        std::memset(&untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(slot[i], untouched);
    }
}

TEST(FixtureBinding, ExecuteReturnsFalseWithoutCallingTheHost)
{
    FakeHost& host = fakeHost();
    host.reset();
    TalvenorPluginInterface* tool = createPlugin();
    ASSERT_NE(tool, nullptr);
    EXPECT_FALSE(tool->execute());
    // Without a binding not even the log is used; the return value alone reports the failure.
    EXPECT_TRUE(host.calls.empty());
    endTool(tool);
}

#elif FIXTURE_LACKS == 2 // tvGetScene

TEST(FixtureBinding, MissingOrdinaryFunctionLeavesANullSlot)
{
    // Unlike the version function, this one may be missing and binding still succeeds, so execute
    // has to look for the gap itself.
    ASSERT_TRUE(bindHost());
    EXPECT_EQ(HostFunctions.tvGetScene, nullptr);
    EXPECT_NE(HostFunctions.tvGetCurrentSRF, nullptr);
}

TEST(FixtureBinding, ExecuteNamesTheMissingFunctionAndStops)
{
    FakeHost& host = fakeHost();
    host.reset();
    TalvenorPluginInterface* tool = createPlugin();
    ASSERT_NE(tool, nullptr);
    EXPECT_FALSE(tool->execute());
    // One call in all and one logged text: the message is the only thing the host sees before the
    // run stops.
    ASSERT_EQ(host.calls.size(), 1u);
    ASSERT_EQ(host.logTexts.size(), 1u);
    EXPECT_THAT(host.logTexts[0], testing::HasSubstr("tvGetScene"));
    endTool(tool);
}

#endif

} // namespace
