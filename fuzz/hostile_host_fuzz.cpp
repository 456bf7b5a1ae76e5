// A whole tool run against a host whose every answer comes from the input.
//
// Checked on every input, besides the sanitizers' own reports:
// - the colour array has exactly numVertices elements (the host's contract),
//   so a write outside 0 to numVertices - 1 is a heap overflow;
// - no colour changes unless function 1 ran with a colour entered, and then
//   only the vertices of the range answered, all with one value;
// - a null slot called would crash the run;
// - every text handed to the host is read to its terminator by the fake
//   host's transcript, so an unterminated text is a heap overflow.
//
// The run keeps the blocks it hands to the host by design; they are given
// back after each run (support/run_allocations.h), so that memory does not
// grow with the number of runs.
#include <fuzzer/FuzzedDataProvider.h>

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/run_allocations.h"
#include "tools/tool_run.h"

namespace {

FakeBufferAnswer bufferAnswer(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return FakeBufferAnswer::cancelled(input.ConsumeIntegralInRange<int>(-2, 0));
    case 1:
        return FakeBufferAnswer::unterminated(static_cast<char>(input.ConsumeIntegralInRange<int>(1, 255)));
    case 2:
        return FakeBufferAnswer::silent();
    default: {
        std::string text = input.ConsumeRandomLengthString(300);
        return FakeBufferAnswer::entered(text, input.ConsumeIntegralInRange<int>(1, 3));
    }
    }
}

int vertexNumber(FuzzedDataProvider& input, int32_t numVertices)
{
    if (input.ConsumeBool()) {
        return input.ConsumeIntegral<int>();
    }
    return input.ConsumeIntegralInRange<int>(-3, numVertices + 3);
}

// The report file lands in the working folder: keep it empty between runs.
void emptyWorkingFolder()
{
    DIR* folder = opendir(".");
    if (folder == nullptr) {
        return;
    }
    while (dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            unlink(entry->d_name);
        }
    }
    closedir(folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/chromira-hostile-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    FakeHost& host = fakeHost();
    host.reset();
    host.transcriptLimit = 64;

    if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
        host.missing.insert(hostFunctionNames[input.ConsumeIntegralInRange<size_t>(0, hostFunctionCount - 1)]);
    }
    host.currentVmrResult = input.ConsumeIntegralInRange<int>(-2, 3);
    host.surfaceCount = input.ConsumeIntegralInRange<int32_t>(-2, 2);

    const int32_t numVertices = input.ConsumeIntegralInRange<int32_t>(-4, 400);
    host.setVertices(numVertices, input.ConsumeIntegral<int32_t>());
    host.nullColorArray = input.ConsumeIntegralInRange<int>(0, 9) == 0;
    host.header.numTriangles = input.ConsumeIntegral<int32_t>();
    input.ConsumeData(host.header.reserved1, sizeof host.header.reserved1);
    host.header.visible = input.ConsumeIntegral<int32_t>();
    host.header.renderMode = input.ConsumeIntegral<int32_t>();
    float* reals[] = {&host.header.curvatureColorA.red, &host.header.curvatureColorA.green,
        &host.header.curvatureColorA.blue, &host.header.curvatureColorB.red, &host.header.curvatureColorB.green,
        &host.header.curvatureColorB.blue, &host.header.meshCenterX, &host.header.meshCenterY, &host.header.meshCenterZ,
        &host.header.meshRotationX, &host.header.meshRotationY, &host.header.meshRotationZ};
    for (float* real : reals) {
        uint32_t bits = input.ConsumeIntegral<uint32_t>();
        std::memcpy(real, &bits, sizeof bits); // NaN, infinities and huge values included
    }
    host.header.useStrips = input.ConsumeIntegral<int32_t>();
    host.header.numStripElements = input.ConsumeIntegral<int32_t>();
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        host.fileName.reset();
        break;
    case 1:
        host.fileName = std::string(70000, 'n') + ".srf"; // past the report's working buffer
        break;
    default: {
        std::string name = input.ConsumeRandomLengthString(300);
        for (char& c : name) {
            if (c == '/') {
                c = '_'; // the report file stays in the working folder
            }
        }
        host.fileName = name;
    }
    }

    const int choice = input.ConsumeBool() ? input.ConsumeIntegralInRange<int>(-1, 7) : input.ConsumeIntegral<int>();
    const int first = vertexNumber(input, numVertices);
    const int last = vertexNumber(input, numVertices);
    host.integerAnswers = {choice, first, last};
    host.textAnswers = {bufferAnswer(input)};
    const bool colorEntered = host.textAnswers.front().result > 0;
    host.yesNoAnswers = {input.ConsumeIntegralInRange<int>(-1, 1)};
    host.talvenorPath = bufferAnswer(input);
    host.saveNames = {bufferAnswer(input)};

    const std::vector<int32_t> before = host.colors;
    beginRunAllocations();
    runTool(fakeHostBind);
    releaseRunAllocations();
    emptyWorkingFolder();

    // Colours change only through function 1 with a colour entered, and only
    // within the range answered, all to one value.
    const bool mayPaint = choice == 1 && colorEntered && first >= 0 && last < numVertices;
    bool painted = false;
    int32_t value = 0;
    for (size_t v = 0; v < host.colors.size(); ++v) {
        if (host.colors[v] == before[v]) {
            continue;
        }
        const int vertex = static_cast<int>(v);
        if (!mayPaint || vertex < first || vertex > last || (painted && host.colors[v] != value)) {
            abort();
        }
        painted = true;
        value = host.colors[v];
    }
    return 0;
}
