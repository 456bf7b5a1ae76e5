// The program's host functions that the plug-in binds but never calls: each
// answers 0 and does nothing, with or without a session.
#include <gtest/gtest.h>

#include "plugin/host_function_list.h"

#define UNCALLED_DECLARE(name) extern "C" int name();
#define CALLED_SKIP(name, FunctionType)
TALVENOR_HOST_FUNCTIONS(CALLED_SKIP, UNCALLED_DECLARE)
#undef UNCALLED_DECLARE

namespace {

struct Uncalled {
    const char* name;
    int (*function)();
};

const Uncalled uncalled[] = {
#define UNCALLED_ENTRY(name) {#name, name},
    TALVENOR_HOST_FUNCTIONS(CALLED_SKIP, UNCALLED_ENTRY)
#undef UNCALLED_ENTRY
#undef CALLED_SKIP
};

TEST(HostExports, EveryUncalledFunctionAnswersZero)
{
    EXPECT_EQ(sizeof uncalled / sizeof uncalled[0], 62u);
    for (const Uncalled& u : uncalled) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(u.function(), 0);
    }
}

} // namespace
