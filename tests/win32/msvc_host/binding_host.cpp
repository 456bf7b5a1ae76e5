// Host binding seen from three programs built like the real host, each
// loading Chromira.dll at run time and running a tool:
//   BINDING_OTHER_NAME  a program not named Talvenor.exe that exports all 75
//                       host functions: the run ends at once with false and
//                       calls nothing, since the host is looked up by name;
//   BINDING_NO_VERSION  a Talvenor.exe without tvGetVersionOfTalvenor: the
//                       same;
//   BINDING_NO_SCENE    a Talvenor.exe without tvGetScene: binding succeeds
//                       and the run names the missing function in the log.
//
//   <program> PATH-OF-Chromira.dll
#include <stdio.h>
#include <string.h>

#include "checks.h"
#include "scripted_host.h"
#include "plugin/host_function_list.h"
#include "plugin_abi.h"
#include "plugin_library.h"
#include "runtime_support.h"
#include "win32_api.h"

namespace {

#if defined(BINDING_OTHER_NAME)
const char* const programName = "NotTalvenor.exe";
const char* const missingFunction = nullptr;
const bool runIsBound = false;
#elif defined(BINDING_NO_VERSION)
const char* const programName = "Talvenor.exe";
const char* const missingFunction = "tvGetVersionOfTalvenor";
const bool runIsBound = false;
#elif defined(BINDING_NO_SCENE)
const char* const programName = "Talvenor.exe";
const char* const missingFunction = "tvGetScene";
const bool runIsBound = true;
#else
#error "define BINDING_OTHER_NAME, BINDING_NO_VERSION or BINDING_NO_SCENE"
#endif

const char* const hostFunctionNames[] = {
#define BINDING_NAME_OF_CALLED(name, FunctionType) #name,
#define BINDING_NAME(name) #name,
    TALVENOR_HOST_FUNCTIONS(BINDING_NAME_OF_CALLED, BINDING_NAME)
#undef BINDING_NAME_OF_CALLED
#undef BINDING_NAME
};

void checkProgram()
{
    checks::begin("the program is the case it stands for");
    WindowsModule* self = GetModuleHandleA(nullptr);
    CHECK(GetModuleHandleA(programName) == self);
    CHECK((GetModuleHandleA("Talvenor.exe") != nullptr) == (strcmp(programName, "Talvenor.exe") == 0));
    int exported = 0;
    for (const char* name : hostFunctionNames) {
        bool expected = missingFunction == nullptr || strcmp(name, missingFunction) != 0;
        if (!CHECK((GetProcAddress(self, name) != nullptr) == expected)) {
            printf("  %s\n", name);
        }
        exported += GetProcAddress(self, name) != nullptr ? 1 : 0;
    }
    CHECK_NUMBER(exported, missingFunction == nullptr ? 75 : 74);
}

void checkRuns(const PluginLibrary& library)
{
    TalvenorPluginInterface* tool = library.createPlugin();
    if (!runIsBound) {
        checks::begin("execute returns false and calls no host function");
    } else {
        checks::begin("binding succeeds; the run names the missing function and goes no further");
    }
    for (int run = 0; run < 2; ++run) {
        host::resetRecord();
        host::setScript(nullptr, 0);
        CHECK(!tool->execute());
        CHECK(tool->isAvailable());
        if (!runIsBound) {
            CHECK_NUMBER(host::record().calls, 0);
        } else {
            CHECK_TEXT(host::record().log, "The host lacks functions this plugin needs: tvGetScene\n");
            CHECK_NUMBER(host::record().calls, 1);
            CHECK_NUMBER(host::record().logTabShown, 0);
        }
    }
    delete tool;
}

} // namespace

extern "C" void __cdecl hostStart()
{
    reportUnhandledExceptions();
    host::serve();
    PluginLibrary library = loadPluginLibrary(libraryPathArgument());
    checkProgram();
    checkRuns(library);
    checks::finish(programName);
}
