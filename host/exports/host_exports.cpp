// The 75 functions a host written here exports for its plug-ins, all
// generated from the one list of names. The 13 the plug-in calls are declared
// with the plug-in's own function types (a definition that does not match
// them fails to compile) and forward to the installed HostServices; the 62
// others go to its one "uncalled" handler. The table at the end refers to
// every one of them, so a name without a definition fails to link, and
// linking the table keeps every export in the program.
//
// A program can keep one of them out of its exports (to play a host that
// lacks it) by defining TALVENOR_HOST_WITHOUT_<name> as TALVENOR_HOST_OMIT
// when it compiles this file; the function is still defined and in the
// table, only not exported.
#include <string.h>

#include "host/exports/services.h"
#include "plugin/host_function_list.h"

#if defined(_WIN32)
#define TALVENOR_HOST_EXPORT_IF_0 __declspec(dllexport)
#define TALVENOR_HOST_EXPORT_IF_1
#else
#define TALVENOR_HOST_EXPORT_IF_0 __attribute__((visibility("default")))
#define TALVENOR_HOST_EXPORT_IF_1 __attribute__((visibility("hidden")))
#endif

// TALVENOR_HOST_EXPORT(name): the export attribute, or the hidden one when
// TALVENOR_HOST_WITHOUT_<name> is TALVENOR_HOST_OMIT, which turns the
// second argument of TALVENOR_HOST_SECOND from the default 0 into 1.
#define TALVENOR_HOST_OMIT ~, 1
#define TALVENOR_HOST_SECOND(first, second, ...) second
#define TALVENOR_HOST_IS_OMITTED(...) TALVENOR_HOST_SECOND(__VA_ARGS__, 0, 0)
#define TALVENOR_HOST_CONCAT(a, b) TALVENOR_HOST_CONCAT_(a, b)
#define TALVENOR_HOST_CONCAT_(a, b) a##b
#define TALVENOR_HOST_EXPORT(name) \
    TALVENOR_HOST_CONCAT(TALVENOR_HOST_EXPORT_IF_, TALVENOR_HOST_IS_OMITTED(TALVENOR_HOST_WITHOUT_##name))

namespace {

// The function type a host function pointer type points to.
template <typename Pointer> struct PointedFunction;
template <typename Result, typename... Arguments> struct PointedFunction<Result (*)(Arguments...)> {
    using Type = Result(Arguments...);
};

} // namespace

namespace talvenor {

namespace {
HostServices* installedServices = nullptr;
} // namespace

int HostServices::uncalled(const char*)
{
    return 0;
}

void setHostServices(HostServices* services)
{
    installedServices = services;
}

HostServices* hostServices()
{
    return installedServices;
}

} // namespace talvenor

#define TALVENOR_DECLARE_CALLED(name, FunctionType) \
    extern "C" TALVENOR_HOST_EXPORT(name) PointedFunction<FunctionType>::Type name;
#define TALVENOR_DEFINE_UNCALLED(name)                               \
    extern "C" TALVENOR_HOST_EXPORT(name) int name()                 \
    {                                                                \
        talvenor::HostServices* services = talvenor::hostServices(); \
        return services != nullptr ? services->uncalled(#name) : 0;  \
    }
TALVENOR_HOST_FUNCTIONS(TALVENOR_DECLARE_CALLED, TALVENOR_DEFINE_UNCALLED)
#undef TALVENOR_DECLARE_CALLED
#undef TALVENOR_DEFINE_UNCALLED

// Forwards a called function to the member of the same purpose.
#define TALVENOR_FORWARD(call)                                   \
    talvenor::HostServices* services = talvenor::hostServices(); \
    return services != nullptr ? services->call : 0

extern "C" {

int tvGetTalvenorPath(char* path)
{
    TALVENOR_FORWARD(getTalvenorPath(path));
}

int tvShowLogTab()
{
    TALVENOR_FORWARD(showLogTab());
}

int tvLogText(const char* text)
{
    TALVENOR_FORWARD(logText(text));
}

int tvMessageBox(const char* text)
{
    TALVENOR_FORWARD(messageBox(text));
}

int tvYesNoMessageBox(const char* question)
{
    TALVENOR_FORWARD(yesNoMessageBox(question));
}

int tvGetIntegerInput(const char* prompt, int lowest, int initial, int highest)
{
    TALVENOR_FORWARD(getIntegerInput(prompt, lowest, initial, highest));
}

int tvGetTextInput(const char* prompt, const char* initialText, char* answer)
{
    TALVENOR_FORWARD(getTextInput(prompt, initialText, answer));
}

int tvGetSaveFileName(const char* title, const char* path, const char* filter, char* fileName)
{
    TALVENOR_FORWARD(getSaveFileName(title, path, filter, fileName));
}

int tvUpdateActiveWindow()
{
    TALVENOR_FORWARD(updateActiveWindow());
}

int tvGetCurrentVMR(int* first, int* second, int* third)
{
    TALVENOR_FORWARD(getCurrentVMR(first, second, third));
}

int tvGetScene(SceneInfo* scene)
{
    TALVENOR_FORWARD(getScene(scene));
}

int tvGetCurrentSRF(SrfHeader* header)
{
    TALVENOR_FORWARD(getCurrentSRF(header));
}

int tvSaveCurrentSRF(const char* fileName)
{
    TALVENOR_FORWARD(saveCurrentSRF(fileName));
}

} // extern "C"

#undef TALVENOR_FORWARD

namespace talvenor {

const ExportedHostFunction exportedHostFunctions[] = {
#define TALVENOR_ENTRY_CALLED(name, FunctionType) {#name, reinterpret_cast<HostFunction>(&name)},
#define TALVENOR_ENTRY_UNCALLED(name) {#name, reinterpret_cast<HostFunction>(&name)},
    TALVENOR_HOST_FUNCTIONS(TALVENOR_ENTRY_CALLED, TALVENOR_ENTRY_UNCALLED)
#undef TALVENOR_ENTRY_CALLED
#undef TALVENOR_ENTRY_UNCALLED
};

const size_t exportedHostFunctionCount = sizeof exportedHostFunctions / sizeof exportedHostFunctions[0];
static_assert(sizeof exportedHostFunctions / sizeof exportedHostFunctions[0] == 75, "a host exports 75 functions");

HostFunction exportedHostFunction(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const ExportedHostFunction& entry : exportedHostFunctions) {
        if (strcmp(entry.name, name) == 0) {
            return entry.function;
        }
    }
    return nullptr;
}

} // namespace talvenor
