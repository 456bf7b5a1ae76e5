// Binding the host's functions into HostFunctions, through a fake resolver.
#include "plugin/host_binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Every slot as a plain address, in declaration order.
std::vector<const void*> slots()
{
    // The length comes from the table's own size, and memcpy moves the function pointers over as
    // raw bytes. This relies on both kinds of pointer having the same size, as they do on the
    // platforms that offer such a look-up.
    std::vector<const void*> all(sizeof(HostFunctionTable) / sizeof(HostFunction));
    std::memcpy(all.data(), &HostFunctions, sizeof(HostFunctionTable));
    return all;
}

// HostFunctions is one global that keeps its values from test to test, so a test that depends on
// the starting state sets it here. Zero gives null slots; another byte gives a recognisable value
// that shows which slots were written.
void fillTable(unsigned char byte)
{
    std::memset(&HostFunctions, byte, sizeof HostFunctions);
}

// A resolver that answers every name with a distinct fake address, except
// the names it is told are missing, and remembers what it was asked.
struct FakeModule {
    std::set<std::string> missing;
    std::vector<std::string> asked;
    // Start of the fake addresses. A second module with another base gives addresses that can be
    // told from those of the first.
    uintptr_t base = 0x1000;

    // Static, so that it can be passed as a plain function pointer; the module itself comes back
    // through the context argument.
    static HostFunction resolve(void* context, const char* name)
    {
        FakeModule* module = static_cast<FakeModule*>(context);
        // Recorded before the check for missing names, so a missing name is also listed and also
        // uses up a number.
        module->asked.push_back(name);
        if (module->missing.count(name) != 0) {
            return nullptr;
        }
        // The name is already in the list, so the first answer is 0x1000 + 16 * 1 = 0x1010 with
        // the default base. The addresses are only compared and must not be called.
        return reinterpret_cast<HostFunction>(module->base + 16 * module->asked.size());
    }
};

TEST(HostFunctionList, HasSeventyFiveUniqueNamesOnePerSlot)
{
    ASSERT_EQ(hostFunctionCount, 75u);
    // Equal sizes mean one slot per name with no padding, which the walks over the table as an
    // array depend on.
    EXPECT_EQ(sizeof(HostFunctionTable), 75 * sizeof(HostFunction));
    // A set drops duplicates, so it keeps 75 entries only if no name occurs twice.
    std::set<std::string> unique(hostFunctionNames, hostFunctionNames + hostFunctionCount);
    EXPECT_EQ(unique.size(), 75u);
    // The version function has to stay first, since binding gives up on its absence before asking
    // for more.
    EXPECT_STREQ(hostFunctionNames[0], "tvGetVersionOfTalvenor");
    EXPECT_STREQ(hostFunctionNames[74], "tvLaunchICADialog");
}

// Written out here, apart from the one list that generates the table, so
// that a misspelt, missing or moved name in that list shows.
TEST(HostFunctionList, SpellsEveryNameInLookUpOrder)
{
    const char* const expected[] = {
        // Application
        "tvGetVersionOfTalvenor",
        "tvGetTalvenorPath",
        "tvGetPluginsPath",
        // Dialogs and log
        "tvShowLogTab",
        "tvLogText",
        "tvMessageBox",
        "tvYesNoMessageBox",
        "tvGetIntegerInput",
        "tvGetFloatInput",
        "tvGetTextInput",
        "tvGetOpenFileName",
        "tvGetSaveFileName",
        "tvUpdateActiveWindow",
        "tvShowBusyCursor",
        "tvStopBusyCursor",
        // Volume document
        "tvGetCurrentVMR",
        "tvGetCrossPositionOfCurrentVMR",
        // Volume maps
        "tvGetVMPsOfCurrentVMR",
        "tvGetVMPOfCurrentVMR",
        "tvSetVMPParametersOfCurrentVMR",
        "tvLoadVMPsToCurrentVMR",
        "tvSaveVMPsOfCurrentVMR",
        "tvCreateVMPForCurrentVMR",
        "tvDeleteVMPsOfCurrentVMR",
        // Time courses
        "tvLinkVTCToCurrentVMR",
        "tvGetVTCOfCurrentVMR",
        "tvSetVTCParametersOfCurrentVMR",
        "tvCreateVTCForCurrentVMR",
        "tvSaveVTCOfCurrentVMR",
        // Masks
        "tvLoadMaskToCurrentVMR",
        "tvGetMaskOfCurrentVMR",
        // Scene and surface
        "tvGetScene",
        "tvGetCurrentSRF",
        "tvSaveCurrentSRF",
        "tvSetCurrentSRF",
        // Surface time courses and maps
        "tvLinkMTCToCurrentSRF",
        "tvGetMTCOfCurrentSRF",
        "tvSetMTCParametersOfCurrentSRF",
        "tvCreateMTCForCurrentSRF",
        "tvSaveMTCOfCurrentSRF",
        "tvGetSMPsOfCurrentSRF",
        "tvGetSMPOfCurrentSRF",
        "tvSetSMPParametersOfCurrentSRF",
        "tvLoadSMPsToCurrentSRF",
        "tvSaveSMPsOfCurrentSRF",
        "tvCreateSMPForCurrentSRF",
        "tvDeleteSMPsOfCurrentSRF",
        "tvOverlaySMPsOnSRF",
        // Component maps
        "tvGetCMPsOfCurrentVMR",
        "tvGetCMPOfCurrentVMR",
        "tvSetCMPParametersOfCurrentVMR",
        "tvLoadCMPsToCurrentVMR",
        "tvSaveCMPsOfCurrentVMR",
        "tvCreateCMPsForCurrentVMR",
        "tvDeleteCMPsOfCurrentVMR",
        // Protocol and design matrix
        "tvGetProtocol",
        "tvGetProtocolCondition",
        "tvClearDesignMatrix",
        "tvAddPredictor",
        "tvSetPredictorValuesFromCondition",
        "tvSetPredictorValuesFromConditionName",
        "tvApplyTwoGammaHRFToPredictor",
        "tvApplyTwoGammaHRFToPredictorWithName",
        "tvApplyBoyntonHRFToPredictor",
        "tvApplyBoyntonHRFToPredictorWithName",
        "tvGetPredictor",
        "tvGetPredictorByName",
        "tvLoadSingleStudyGLMDesignMatrix",
        "tvSaveSingleStudyGLMDesignMatrix",
        // Regions
        "tvGetVOIs",
        "tvGetVOI",
        // Dialog parameters
        "tvGetDlgStringParameter",
        "tvGetDlgIntegerParameter",
        "tvGetDlgFloatParameter",
        // Tools
        "tvLaunchICADialog",
    };
    // Checks this list when compiling; with the count asserted below, the loop cannot read past
    // its end.
    static_assert(sizeof expected / sizeof expected[0] == 75, "the host exports 75 functions");
    ASSERT_EQ(hostFunctionCount, 75u);
    for (size_t i = 0; i < hostFunctionCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(hostFunctionNames[i], expected[i]);
    }
}

TEST(BindHostWith, LooksUpEveryNameOnceInListOrder)
{
    fillTable(0);
    FakeModule module;
    ASSERT_TRUE(bindHostWith(FakeModule::resolve, &module));
    // Matches the number of names as well as their order, so a name asked twice fails too.
    EXPECT_THAT(module.asked, testing::ElementsAreArray(hostFunctionNames, hostFunctionCount));
    // Slot i holds the answer to the i-th name asked.
    std::vector<const void*> table = slots();
    // Slot i was asked as number i + 1. The last one, slot 74, therefore holds 0x1000 + 16 * 75 =
    // 0x14B0.
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(hostFunctionNames[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table[i]), module.base + 16 * (i + 1));
    }
}

TEST(BindHostWith, MissingVersionFunctionFailsAndWritesOnlyItsSlot)
{
    // With a non-zero fill, the null found later in slot 0 must have been written by the binding.
    fillTable(0xAB);
    const std::vector<const void*> before = slots();
    FakeModule module;
    module.missing = {"tvGetVersionOfTalvenor"};
    EXPECT_FALSE(bindHostWith(FakeModule::resolve, &module));
    // The look-up ends with the first name, which is why the other slots keep their old bytes.
    EXPECT_THAT(module.asked, testing::ElementsAre("tvGetVersionOfTalvenor"));
    const std::vector<const void*> after = slots();
    EXPECT_EQ(after[0], nullptr);
    for (size_t i = 1; i < after.size(); ++i) {
        SCOPED_TRACE(hostFunctionNames[i]);
        EXPECT_EQ(after[i], before[i]);
    }
}

TEST(BindHostWith, MissingOrdinaryNameLeavesNullAndSucceeds)
{
    fillTable(0);
    FakeModule module;
    // One name from the middle and the last one. The slot right after tvGetScene is checked below
    // to show that the look-up goes on past a null answer.
    module.missing = {"tvGetScene", "tvLaunchICADialog"};
    ASSERT_TRUE(bindHostWith(FakeModule::resolve, &module));
    EXPECT_EQ(HostFunctions.tvGetScene, nullptr);
    EXPECT_EQ(HostFunctions.tvLaunchICADialog, nullptr);
    EXPECT_NE(HostFunctions.tvGetCurrentSRF, nullptr);
    EXPECT_NE(HostFunctions.tvGetVersionOfTalvenor, nullptr);
}

TEST(BindHostWith, LaterBindingWritesNullOverAnEarlierAddress)
{
    FakeModule full;
    ASSERT_TRUE(bindHostWith(FakeModule::resolve, &full));
    ASSERT_NE(HostFunctions.tvSaveCurrentSRF, nullptr);
    FakeModule lacking;
    lacking.missing = {"tvSaveCurrentSRF"};
    // The new base tells the two bindings apart: tvLogText is the fifth name, so it moves from
    // 0x1050 to 0x900050, and an address left over from the first binding would fail the last
    // check.
    lacking.base = 0x900000;
    ASSERT_TRUE(bindHostWith(FakeModule::resolve, &lacking));
    EXPECT_EQ(HostFunctions.tvSaveCurrentSRF, nullptr);
    EXPECT_GT(reinterpret_cast<uintptr_t>(HostFunctions.tvLogText), lacking.base);
}

TEST(BindHost, WithoutTheHostModuleFailsAndWritesNothing)
{
    // This test program is not Talvenor.exe and loads no module of that name.
    fillTable(0x5A);
    // Without a module even slot 0 keeps its value, whereas a module that lacks the version
    // function gets null written there. The whole table is compared for that reason.
    const std::vector<const void*> before = slots();
    EXPECT_FALSE(bindHost());
    EXPECT_EQ(slots(), before);
}

TEST(MissingCalledHostFunctions, NamesOnlyTheCalledOnesThatAreNull)
{
    FakeModule module;
    // Three names are missing but two are reported: tvGetFloatInput is not among the functions the
    // plug-in calls, so its absence does not matter. The others are joined by a comma and a blank,
    // in table order.
    module.missing = {"tvGetScene", "tvGetFloatInput", "tvSaveCurrentSRF"};
    ASSERT_TRUE(bindHostWith(FakeModule::resolve, &module));
    char names[256];
    EXPECT_EQ(missingCalledHostFunctions(names, sizeof names), 2);
    EXPECT_STREQ(names, "tvGetScene, tvSaveCurrentSRF");

    FakeModule complete;
    ASSERT_TRUE(bindHostWith(FakeModule::resolve, &complete));
    // The buffer still holds the list from the first call, so a result of zero must rewrite it as
    // well.
    EXPECT_EQ(missingCalledHostFunctions(names, sizeof names), 0);
    EXPECT_STREQ(names, "");
}

TEST(MissingCalledHostFunctions, CutsTheListToTheBuffer)
{
    // With every slot null the result is the number of functions the plug-in calls, 13.
    fillTable(0);
    char names[20];
    std::memset(names, 'x', sizeof names);
    // The count covers all missing functions, not just those whose names fit: "tvGetScene,
    // tvSaveCurrentSRF" alone would need 28 characters and a terminator.
    EXPECT_EQ(missingCalledHostFunctions(names, sizeof names), 13);
    // The buffer was filled with 'x' and had no terminator, so a length below 20 shows that one
    // was written inside it.
    EXPECT_LT(std::strlen(names), sizeof names);
}

} // namespace
