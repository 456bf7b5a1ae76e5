// The functions the program exports for its plug-ins, found by name in the
// program's own module. The list of names drives everything here: the 13
// the plug-in calls are declared with the plug-in's own function types (a
// definition that does not match them fails to compile) and forward to the
// session's services; every other name answers 0 and does nothing. The table
// at the end refers to all of them, so a name without a definition fails to
// link.
#include <type_traits>

#include "host/session.h"
#include "plugin/host_function_list.h"
#include "plugin/host_services.h"

#if defined(_WIN32)
#define TALVENOR_HOST_EXPORT __declspec(dllexport)
#else
#define TALVENOR_HOST_EXPORT __attribute__((visibility("default")))
#endif

#define TALVENOR_DECLARE_CALLED(name, FunctionType) \
    extern "C" TALVENOR_HOST_EXPORT std::remove_pointer_t<FunctionType> name;
#define TALVENOR_DEFINE_UNUSED(name)           \
    extern "C" TALVENOR_HOST_EXPORT int name() \
    {                                          \
        return 0;                              \
    }
TALVENOR_HOST_FUNCTIONS(TALVENOR_DECLARE_CALLED, TALVENOR_DEFINE_UNUSED)
#undef TALVENOR_DECLARE_CALLED
#undef TALVENOR_DEFINE_UNUSED

using talvenor::activeSession;
using talvenor::HostSession;

extern "C" {

int tvGetTalvenorPath(char* path)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::getTalvenorPath(*session, path) : 0;
}

int tvShowLogTab()
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::showLogTab(*session) : 0;
}

int tvLogText(const char* text)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::logText(*session, text) : 0;
}

int tvMessageBox(const char* text)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::messageBox(*session, text) : 0;
}

int tvYesNoMessageBox(const char* question)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::yesNoMessageBox(*session, question) : 0;
}

int tvGetIntegerInput(const char* prompt, int lowest, int initial, int highest)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::getIntegerInput(*session, prompt, lowest, initial, highest) : 0;
}

int tvGetTextInput(const char* prompt, const char* initialText, char* answer)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::getTextInput(*session, prompt, initialText, answer) : 0;
}

int tvGetSaveFileName(const char* title, const char* path, const char* filter, char* fileName)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::getSaveFileName(*session, title, path, filter, fileName) : 0;
}

int tvUpdateActiveWindow()
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::updateActiveWindow(*session) : 0;
}

int tvGetCurrentVMR(int* first, int* second, int* third)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::getCurrentVMR(*session, first, second, third) : 0;
}

int tvGetScene(SceneInfo* scene)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::getScene(*session, scene) : 0;
}

int tvGetCurrentSRF(SrfHeader* header)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::getCurrentSRF(*session, header) : 0;
}

int tvSaveCurrentSRF(const char* fileName)
{
    HostSession* session = activeSession();
    return session != nullptr ? talvenor::saveCurrentSRF(*session, fileName) : 0;
}

} // extern "C"

namespace talvenor {

struct ExportedHostFunction {
    const char* name;
    HostFunction function;
};

// Every exported host function, in the plug-in's look-up order.
extern const ExportedHostFunction exportedHostFunctions[];
const ExportedHostFunction exportedHostFunctions[] = {
#define TALVENOR_ENTRY_CALLED(name, FunctionType) {#name, reinterpret_cast<HostFunction>(&name)},
#define TALVENOR_ENTRY_UNUSED(name) {#name, reinterpret_cast<HostFunction>(&name)},
    TALVENOR_HOST_FUNCTIONS(TALVENOR_ENTRY_CALLED, TALVENOR_ENTRY_UNUSED)
#undef TALVENOR_ENTRY_CALLED
#undef TALVENOR_ENTRY_UNUSED
};

constexpr size_t exportedHostFunctionCount = sizeof exportedHostFunctions / sizeof exportedHostFunctions[0];
static_assert(exportedHostFunctionCount == 75, "the host exports 75 functions");

} // namespace talvenor
