// Finding loaded modules by file name, and functions in them, on POSIX.
#include "platform/module_lookup.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/loaded_object.h"

#include <cstring>
#include <string>
#include <vector>

// C linkage keeps the name unmangled, so it can be looked up as written, and default visibility
// lets it be exported. The result, 17, differs from what the library probes return, so a call
// shows whose function was found.
extern "C" __attribute__((visibility("default"))) int lookupProbeInProgram()
{
    return 17;
}

extern "C" int lookupProbeInLibrary(); // from the linked probe library

namespace {

std::string programFileName()
{
    // The path comes from the kernel, not from argv[0], so it does not depend on how the test was
    // started. readlink does not terminate the string, hence the byte kept free for the
    // terminator. If it fails with -1, the result is an empty name.
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool isLoaded(const std::string& fileName)
{
    struct Search {
        const std::string* name;
        bool found;
    } search {&fileName, false};
    // The lambda captures nothing because it has to convert to a plain C callback, so the search
    // state travels through the data pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Search* s = static_cast<Search*>(data);
            // The loader reports paths, so only the part after the last slash is compared. The
            // main program is reported as "" and is therefore not found here by its file name.
            const char* slash = std::strrchr(info->dlpi_name, '/');
            const char* base = slash ? slash + 1 : info->dlpi_name;
            if (*s->name == base) {
                s->found = true;
            }
            // Zero tells dl_iterate_phdr to go on to the next object.
            return 0;
        },
        &search);
    return search.found;
}

using ProbeFunction = int (*)();

// The loaded object whose file name is `fileName`, as the loader reports it
// (the main program under the name ""): its path, load bias and number of
// PT_LOAD segments.
struct LoadedObject {
    bool found = false;
    std::string path;
    uintptr_t loadBias = 0;
    int loadSegments = 0;
};

LoadedObject loadedObject(const std::string& fileName)
{
    struct Search {
        const std::string* name;
        LoadedObject object;
    } search {&fileName, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Search* s = static_cast<Search*>(data);
            const char* slash = std::strrchr(info->dlpi_name, '/');
            const char* base = slash ? slash + 1 : info->dlpi_name;
            // The first object of that name is the one recorded.
            if (*s->name != base || s->object.found) {
                return 0;
            }
            s->object.found = true;
            s->object.path = info->dlpi_name;
            // The bias is what the loader added to the addresses written in the file. It is the
            // value openLoadedObject is later given to compare with.
            s->object.loadBias = info->dlpi_addr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                s->object.loadSegments += info->dlpi_phdr[i].p_type == PT_LOAD ? 1 : 0;
            }
            // A nonzero result ends the walk. If no object matches, `found` stays false and the
            // other fields keep their defaults.
            return 1;
        },
        &search);
    return search.object;
}

TEST(ModuleLookup, FindsTheMainProgramByItsFileName)
{
    void* module = findLoadedModule(programFileName().c_str());
    ASSERT_NE(module, nullptr);
    auto probe = reinterpret_cast<ProbeFunction>(findModuleFunction(module, "lookupProbeInProgram"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 17);
    // An unknown name gives null even for the main program, whose plain dlopen handle would also
    // search the libraries loaded with it.
    EXPECT_EQ(findModuleFunction(module, "noSuchFunctionAnywhere"), nullptr);
    releaseModule(module);
}

// A handle of the module as dlopen gives it: what dlsym alone reaches.
void* plainHandle(const std::string& fileName)
{
    // dlopen does not find the main program by its bare file name, so a null name asks for it.
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so this helper never loads
    // one.
    return fileName == programFileName() ? dlopen(nullptr, RTLD_LAZY)
                                         : dlopen(fileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

TEST(ModuleLookup, FindsOnlyWhatTheModuleItselfExports)
{
    ASSERT_EQ(lookupProbeInLibrary(), 42);
    const std::string program = programFileName();
    struct Case {
        std::string module;
        const char* symbol; // reached by dlsym through the module, exported by another
    } cases[] = {
        {program, "lookupProbeInLibrary"},                 // a library the program links
        {program, "lookupProbeInDependency"},              // a library of that library
        {program, "malloc"},                               // the C library
        {"liblookup_probe.so", "lookupProbeInDependency"}, // the library's own dependency
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module + ": " + c.symbol);
        void* plain = plainHandle(c.module);
        ASSERT_NE(plain, nullptr);
        // This establishes the premise: dlsym does reach the symbol through this module. The null
        // expected below then means that the look-up turned down a function of another object, not
        // that the symbol is missing.
        EXPECT_NE(dlsym(plain, c.symbol), nullptr);
        dlclose(plain);

        void* module = findLoadedModule(c.module.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(findModuleFunction(module, c.symbol), nullptr);
        releaseModule(module);
    }
}

TEST(ModuleLookup, FindsASharedObjectByItsFileName)
{
    ASSERT_EQ(lookupProbeInLibrary(), 42); // keeps the library linked
    struct Case {
        const char* module;
        const char* symbol;
        int result;
    } cases[] = {
        {"liblookup_probe.so", "lookupProbeInLibrary", 42},
        {"liblookup_probe.so", "lookupProbeThroughDependency", 7},
        {"liblookup_probe_dependency.so", "lookupProbeInDependency", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + ": " + c.symbol);
        void* module = findLoadedModule(c.module);
        ASSERT_NE(module, nullptr);
        // lookupProbeThroughDependency is exported by the library itself but returns the 7 of its
        // dependency, so it must be found here although its result comes from elsewhere.
        auto probe = reinterpret_cast<ProbeFunction>(findModuleFunction(module, c.symbol));
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe(), c.result);
        // Out of the library's reach altogether.
        EXPECT_EQ(findModuleFunction(module, "lookupProbeInProgram"), nullptr);
        releaseModule(module);
    }
}

TEST(ModuleLookup, EveryHeldModuleKeepsItsOwnFunctions)
{
    ASSERT_EQ(lookupProbeInLibrary(), 42);
    const std::string program = programFileName();
    // Program and library alternate; each one's own probe counts in it, and
    // the other's, which dlsym reaches from it, does not.
    struct Held {
        void* module;
        const char* own;
        const char* reachedOnly;
    };
    std::vector<Held> held;
    // This takes every place there is, with the program at even positions and the library at odd
    // ones.
    for (int i = 0; i < maxHeldModules; ++i) {
        SCOPED_TRACE(i);
        bool isProgram = i % 2 == 0;
        void* module = findLoadedModule(isProgram ? program.c_str() : "liblookup_probe.so");
        ASSERT_NE(module, nullptr);
        held.push_back({module, isProgram ? "lookupProbeInProgram" : "lookupProbeInLibrary",
            isProgram ? "lookupProbeInLibrary" : "lookupProbeInDependency"});
    }
    // The program is already held several times, yet one more request is refused: each successful
    // look-up counts towards the limit, even for the same module.
    EXPECT_EQ(findLoadedModule(program.c_str()), nullptr) << "beyond the limit";
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(findModuleFunction(held[i].module, held[i].own), nullptr);
        EXPECT_EQ(findModuleFunction(held[i].module, held[i].reachedOnly), nullptr);
    }

    // A result given back makes room for the next.
    releaseModule(held[3].module);
    held[3].module = findLoadedModule(program.c_str());
    ASSERT_NE(held[3].module, nullptr);
    EXPECT_NE(findModuleFunction(held[3].module, "lookupProbeInProgram"), nullptr);
    EXPECT_EQ(findModuleFunction(held[3].module, "lookupProbeInLibrary"), nullptr);
    // The list holds the replacement at position 3, so each module still held is released once.
    for (const Held& h : held) {
        releaseModule(h.module);
    }

    // Four times the limit: if releasing did not free the place, the look-up would fail before the
    // loop ends.
    for (int i = 0; i < 4 * maxHeldModules; ++i) {
        void* module = findLoadedModule("liblookup_probe.so");
        ASSERT_NE(module, nullptr) << "after " << i << " found and given back";
        releaseModule(module);
    }
}

TEST(ModuleLookup, MatchesTheWholeFileNameOnly)
{
    // The empty name matters because the loader reports the main program under "". The others are
    // a tail, a beginning and an extension of a loaded library's name, a name that is not loaded,
    // and a loaded name with a slash in front.
    const char* names[] = {
        "", "lookup_probe.so", "liblookup_probe", "liblookup_probe.so.1", "Talvenor.exe", "/liblookup_probe.so"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findLoadedModule(name), nullptr);
    }
    EXPECT_EQ(findLoadedModule(nullptr), nullptr);
}

TEST(ModuleLookup, LoadsNothing)
{
    // Built beside this program but never loaded by it.
    ASSERT_FALSE(isLoaded("libunloaded_probe.so"));
    // The failed search must not load the library as a side effect, which the second isLoaded
    // check confirms.
    EXPECT_EQ(findLoadedModule("libunloaded_probe.so"), nullptr);
    EXPECT_FALSE(isLoaded("libunloaded_probe.so"));
}

TEST(ModuleLookup, AModuleIsFoundOnlyWhileItIsLoaded)
{
    const char* name = "libreleased_probe.so";
    // The library must be absent at the start, or the search before dlopen would prove nothing.
    ASSERT_FALSE(isLoaded(name));
    EXPECT_EQ(findLoadedModule(name), nullptr);

    // RTLD_LOCAL keeps its symbols out of the global scope, so its lookupProbeInLibrary does not
    // mix with the one this program is linked to.
    void* loaded = dlopen(RELEASED_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    void* module = findLoadedModule(name);
    ASSERT_NE(module, nullptr);
    // Its own function, not the one of the same name in the linked library.
    ModuleFunction own = findModuleFunction(module, "lookupProbeInLibrary");
    EXPECT_NE(own, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(own), dlsym(loaded, "lookupProbeInLibrary"));
    // Two loaded libraries export this name. Taking the address directly gives the linked one, so
    // the look-up must have returned a different function.
    EXPECT_NE(reinterpret_cast<void*>(own), reinterpret_cast<void*>(&lookupProbeInLibrary));
    releaseModule(module);

    // Once the look-up has given its reference back, the last dlclose
    // unloads the library.
    ASSERT_EQ(dlclose(loaded), 0);
    EXPECT_FALSE(isLoaded(name));
    EXPECT_EQ(findLoadedModule(name), nullptr);
}

TEST(ModuleLookup, FunctionsInEveryLoadedSegmentAreFound)
{
    void* loaded = dlopen(MANY_SEGMENTS_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    // This guards the premise: if the linker had merged the probes into a few segments, the loop
    // below would pass without testing many of them.
    ASSERT_GT(loadedObject("libmany_segments_probe.so").loadSegments, 16);
    void* module = findLoadedModule("libmany_segments_probe.so");
    ASSERT_NE(module, nullptr);
    for (int n = 1; n <= 20; ++n) {
        const std::string name = "probeInSegment" + std::to_string(n);
        SCOPED_TRACE(name);
        auto probe = reinterpret_cast<ProbeFunction>(findModuleFunction(module, name.c_str()));
        ASSERT_NE(probe, nullptr);
        // The address must agree with the one dlsym gives, and the call below must return the
        // probe's own number, so a neighbouring probe cannot pass for this one.
        EXPECT_EQ(reinterpret_cast<void*>(probe), dlsym(loaded, name.c_str()));
        EXPECT_EQ(probe(), n);
    }
    // Spanning the later segments takes in nothing of another object.
    EXPECT_EQ(findModuleFunction(module, "lookupProbeInProgram"), nullptr);
    // The look-up's reference goes back before the dlclose of this test's own handle.
    releaseModule(module);
    dlclose(loaded);
}

TEST(ModuleLookup, AnObjectIsOpenedOnlyAtTheLoadAddressNotedForIt)
{
    ASSERT_EQ(lookupProbeInLibrary(), 42);
    // An object that another took the place of between the search and the
    // open has moved: its noted bias no longer matches.
    const LoadedObject library = loadedObject("liblookup_probe.so");
    // The loader lists the main program under the empty name, and the cases below pass that same
    // empty path to open it.
    const LoadedObject program = loadedObject("");
    ASSERT_TRUE(library.found);
    ASSERT_TRUE(program.found);
    struct Case {
        const char* name;
        std::string path;
        uintptr_t bias;
        bool opens;
    } cases[] = {
        {"the library where it is", library.path, library.loadBias, true},
        {"the library moved by a page", library.path, library.loadBias + 0x1000, false},
        {"the library moved down", library.path, library.loadBias - 0x10000, false},
        {"the program where it is", "", program.loadBias, true},
        {"the program moved", "", program.loadBias + 0x1000, false},
        {"an object that is not loaded", "/nonexistent/liblookup_probe.so", library.loadBias, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Path and bias must both fit. A wrong bias is refused in either direction although the
        // path is right, and the right bias does not help a path that names no loaded object.
        void* handle = openLoadedObject(c.path.c_str(), c.bias);
        EXPECT_EQ(handle != nullptr, c.opens);
        // A successful open returns a handle that the caller has to close.
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
}

// Starts the main-program probe with `startedAs` as its argv[0], asking it
// to find itself as `fileName`; its exit status.
int runMainProgramProbe(const char* startedAs, const char* fileName)
{
    // The list must end with null. posix_spawn takes the program's path separately, so argv[0] can
    // be any text, even an empty one, without changing which file runs.
    char* const arguments[] = {const_cast<char*>(startedAs), const_cast<char*>(fileName), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, MAIN_PROGRAM_PROBE_PATH, nullptr, nullptr, arguments, environ) != 0) {
        // Exit statuses lie in 0..255, so -1 cannot be mistaken for an answer of the probe. It
        // also stands for a child that was ended by a signal.
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(ModuleLookup, TheMainProgramIsFoundByItsFileNameUnderWhateverNameItWasStarted)
{
    struct Case {
        const char* startedAs;
        int status;
    } cases[] = {
        {MAIN_PROGRAM_PROBE_PATH, 0},
        {"main_program_probe", 0},
        {"/elsewhere/started-under-another-name", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startedAs);
        EXPECT_EQ(runMainProgramProbe(c.startedAs, "main_program_probe"), c.status);
    }
    // Status 1 means that the probe found no such module, which shows that the zeros above are not
    // given for just any name.
    EXPECT_EQ(runMainProgramProbe("main_program_probe", "Talvenor.exe"), 1);
}

TEST(ModuleLookup, NullModuleHasNoFunctions)
{
    EXPECT_EQ(findModuleFunction(nullptr, "lookupProbeInProgram"), nullptr);
    // There is no result to check: a null module must simply be accepted, and the test passes if
    // this call returns.
    releaseModule(nullptr);
}

} // namespace
