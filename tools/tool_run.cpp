#include "tools/tool_run.h"

#include <stdlib.h>

#include "plugin/function_catalogue.h"
#include "plugin/host_binding.h"
#include "tools/header_report.h"
#include "tools/hex_color.h"
#include "tools/kept_text.h"
#include "tools/srf_header.h"
#include "tools/vertex_colors.h"

namespace {

// Room for the names of all the functions the tool calls, comma-separated.
constexpr size_t missingNamesSize = 512;

// True when every host function the tool calls is bound. Otherwise names the
// missing ones in the log, if the log itself is there, and calls nothing else.
bool calledFunctionsPresent()
{
    char missing[missingNamesSize];
    if (missingCalledHostFunctions(missing, sizeof missing) == 0) {
        return true;
    }
    if (HostFunctions.tvLogText != nullptr) {
        logKeptText("The host lacks functions this plugin needs: %s", missing);
    }
    return false;
}

void runFunction(int choice, SrfHeader* header)
{
    switch (choice) {
    case ChangeVertexColors:
        changeVertexColors(header);
        break;
    case PrintHeader:
        HostFunctions.tvLogText(headerReportText(header));
        break;
    case PrintColorRange:
        printColorRange(header);
        break;
    case HexToDecimal:
        hexColorDialog();
        break;
    case WriteHeaderFile: {
        const char* report = headerReportText(header);
        writeHeaderReport(header, report);
        releaseReportText(report);
        break;
    }
    default:
        HostFunctions.tvLogText("Process cancelled.");
        break;
    }
}

} // namespace

bool runTool(HostBinder bind)
{
    if (bind == nullptr || !bind()) {
        return false;
    }
    if (!calledFunctionsPresent()) {
        return false;
    }
    HostFunctions.tvShowLogTab();
    HostFunctions.tvLogText("\nChromira> Started...");

    // Written by the host, never read.
    int vmrFirst = 0;
    int vmrSecond = 0;
    int vmrThird = 0;
    if (HostFunctions.tvGetCurrentVMR(&vmrFirst, &vmrSecond, &vmrThird) == 0) {
        HostFunctions.tvMessageBox("This plugin requires that a VMR document is available and selected in Talvenor.");
        HostFunctions.tvLogText("Chromira> No VMR present, action cancelled.");
        return false;
    }

    // Both records go to the host and stay allocated; zero-filled, so that
    // whatever the host leaves unwritten reads as "no surface" or as an
    // empty surface.
    SceneInfo* scene = static_cast<SceneInfo*>(allocateKeptBlock(sizeof(SceneInfo)));
    if (scene == nullptr) {
        return false;
    }
    SrfHeader* header = static_cast<SrfHeader*>(allocateKeptBlock(sizeof(SrfHeader)));
    if (header == nullptr) {
        return false;
    }
    HostFunctions.tvGetScene(scene);
    if (scene->surfaceCount <= 0) {
        // The surface record reaches no one in this run: nothing would ever
        // release it.
        free(header);
        HostFunctions.tvLogText("No surface present. Functionality will not be available.");
        return true;
    }
    HostFunctions.tvGetCurrentSRF(header);

    char* menu =
        buildFunctionList("Please select one of the following functions:", functionIds, functionCount, true, "");
    if (menu == nullptr) {
        return false;
    }
    int choice = HostFunctions.tvGetIntegerInput(menu, 1, 1, functionCount);
    runFunction(choice, header);
    return true;
}
