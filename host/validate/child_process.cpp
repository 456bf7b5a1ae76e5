// What the child processes of every platform share: the fault record and
// the words for how a child ended.
#include "host/validate/child_process.h"

#include "host/validate/child_process_platform.h"
#include "host/validate/guard_block.h"

namespace talvenor {

namespace {

// The channel of this process when it is a child; read by the fault handler.
ChildChannel* childChannel = nullptr;

} // namespace

void setFaultChannel(ChildChannel* channel)
{
    childChannel = channel;
}

void noteAbortCalled()
{
    if (childChannel != nullptr) {
        childChannel->abortCalled = 1;
    }
}

void noteExceptionHandlerInstalled(const char* call)
{
    if (childChannel != nullptr && childChannel->replacedHandler[0] == '\0') {
        setField(childChannel->replacedHandler, call);
    }
}

void recordFault(uintptr_t address, FaultAccess access)
{
    if (childChannel == nullptr) {
        return;
    }
    GuardHit hit = findGuardHit(address);
    childChannel->faultAccess = access;
    if (hit.name != nullptr) {
        setField(childChannel->faultBlock, hit.name);
        childChannel->faultEdge = static_cast<int32_t>(hit.edge);
        childChannel->faultOffset = hit.offset;
        childChannel->faultRun = hit.run;
    }
}

GroupChannel::~GroupChannel()
{
    releaseChildOutput(output_);
    releaseSharedChannel(shared_);
}

bool GroupChannel::create(std::string& error)
{
    return createSharedChannel(shared_, error) && createChildOutput(output_, error);
}

std::string describeOutcome(const ChildOutcome& outcome)
{
    if (!outcome.started) {
        return outcome.error;
    }
    if (outcome.timedOut) {
        return "was ended for overrunning the bound";
    }
    std::string ending = describeEnding(outcome);
    if (!ending.empty()) {
        return ending;
    }
    return "ended with exit code " + std::to_string(outcome.exitCode);
}

} // namespace talvenor
