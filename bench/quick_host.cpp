/*
 * Answers each host request with a fixed value and installs its one instance as the host services
 * while the module's static objects are initialised. Log calls leave a count and the last line
 * behind, which the two exported functions read back.
 */
#include "quick_host.h"

#include <cstdint>
#include <cstring>

#include "host/exports/services.h"
#include "tools/srf_header.h"

namespace {

constexpr int kHexToDecimal = 4;

class QuickHost final : public talvenor::HostServices {
public:
    int showLogTab() override { return 1; }
    int logText(const char* text) override
    {
        ++logCount;
        // At most 127 bytes are copied, so the last byte keeps its initial zero and ends a longer
        // text.
        std::strncpy(lastLog, text != nullptr ? text : "", sizeof lastLog - 1);
        return 1;
    }
    int messageBox(const char*) override { return 1; }
    int yesNoMessageBox(const char*) override { return 0; }
    int getIntegerInput(const char*, int, int, int) override { return kHexToDecimal; }
    int getTextInput(const char*, const char*, char* answer) override
    {
        std::memcpy(answer, "FFFFFF", 7);
        return 1;
    }
    int getSaveFileName(const char*, const char*, const char*, char*) override { return 0; }
    int getTalvenorPath(char* path) override
    {
        std::memcpy(path, "/", 2);
        return 1;
    }
    int updateActiveWindow() override { return 1; }
    int getCurrentVMR(int* first, int* second, int* third) override
    {
        *first = 1;
        *second = 2;
        *third = 3;
        return 1;
    }
    int getScene(SceneInfo* scene) override
    {
        scene->surfaceCount = 1;
        return 1;
    }
    int getCurrentSRF(SrfHeader* header) override
    {
        std::memset(header, 0, sizeof *header);
        header->numVertices = 4;
        // The caller gets this object's own array, so colours it writes there last into the next
        // run.
        header->vertexColors = colors;
        header->fileName = "bench.srf";
        return 1;
    }
    int saveCurrentSRF(const char*) override { return 0; }

    size_t logCount = 0;
    char lastLog[128] = {};
    int32_t colors[4] = {};
};

QuickHost quickHost;
// Defined after quickHost, so the object is initialised before its address is handed over; the
// comma expression lets an initialiser make the call.
const bool quickHostInstalled = (talvenor::setHostServices(&quickHost), true);

} // namespace

size_t quickHostLogCount()
{
    return quickHost.logCount;
}

const char* quickHostLastLog()
{
    // Points into the live buffer, which the next log line overwrites.
    return quickHost.lastLog;
}
