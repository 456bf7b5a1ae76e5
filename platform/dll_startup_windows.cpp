// The DLL entry point of the Windows cross build, and the one symbol of a C++
// runtime that the compiler's output refers to.
//
// A Microsoft-built DLL gets both from the compiler's runtime library. The
// cross build links no C++ runtime (clang for the MSVC ABI, lld-link with
// /nodefaultlib, only ucrtbase.dll and kernel32.dll imported), so they are
// defined here. ucrtbase.dll initialises itself in its own entry point, which
// the loader runs before ours because we import from it. What is left for us
// is the library's C++ dynamic initialisers: the compiler puts a pointer to
// each translation unit's initialiser function into a section ".CRT$XCU", and
// the linker merges all ".CRT$XC*" sections in the order of their names. The
// two null markers below, in ".CRT$XCA" and ".CRT$XCZ", thus bracket every
// initialiser pointer of the library, in link order; within a translation
// unit the compiler keeps the order of the definitions.
//
// Other things a C++ runtime provides are not needed: Chromira's operator new
// and delete are class-specific on malloc/free (so nothing refers to the
// global ones), nothing is registered to run at unload (a global object
// with a destructor would make the compiler call atexit, which is not
// provided, so the link would fail rather than leave a dangling exit
// handler), the handler for calls of pure virtual functions (_purecall) is
// exported by ucrtbase.dll, and the code is built without exceptions and
// RTTI.

// One initialiser, as the compiler emits it.
typedef void(__cdecl* Initialiser)();

#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)

extern "C" {

__declspec(allocate(".CRT$XCA")) const Initialiser chromiraInitialisersFirst = nullptr;
__declspec(allocate(".CRT$XCZ")) const Initialiser chromiraInitialisersLast = nullptr;

// Referenced by every object file that uses floating point (it tells the
// Microsoft linker to pull in the runtime's floating-point support, which
// ucrtbase.dll already holds); only its presence matters.
int _fltused = 0x9875;

} // extern "C"

namespace {

// The markers' addresses are read back through volatile pointers: the
// optimiser must not assume that nothing lies between two distinct objects.
const Initialiser* const volatile initialisersFirst = &chromiraInitialisersFirst;
const Initialiser* const volatile initialisersLast = &chromiraInitialisersLast;

void runInitialisers()
{
    const Initialiser* last = initialisersLast;
    for (const Initialiser* entry = initialisersFirst; entry < last; ++entry) {
        // Section padding shows up as null entries; the markers are null too.
        if (*entry != nullptr) {
            (*entry)();
        }
    }
}

// The loader's reason code for loading the library into a process.
const unsigned long processAttach = 1;

} // namespace

// Called by the loader for process and thread attach and detach. On process
// attach it runs the library's load-time initialisers, in order, and reports
// success; nothing of the library runs on any other call, unload included.
extern "C" int __stdcall _DllMainCRTStartup(void*, unsigned long reason, void*)
{
    if (reason == processAttach) {
        runInitialisers();
    }
    return 1;
}
