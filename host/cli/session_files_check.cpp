/*
 * Checks the files named on the command line against each other and against the file system before
 * they are used. checkSessionFiles first refuses devices and kernel files while sorting the list
 * into inputs and outputs, then looks for clashes between files, then for trouble with the header
 * report, and last asks whether each output can be written. Files are compared by identity rather
 * than by spelling, so links and different paths to one file are noticed. Each check stops at its
 * first problem and prints one line, and the callers stop with it.
 */
#include "host/cli/session_files_check.h"

#include <vector>

#include "host/files/file_system.h"
#include "host/files/kernel_interface.h"
#include "host/files/loaded_modules.h"
#include "host/cli/report_file.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

std::string named(const SessionFile& file)
{
    return std::string(file.option) + " " + quoted(file.path);
}

// The files the session reads. The answers may come from a pipe as well.
bool checkInputs(const std::vector<SessionFile>& inputs, std::ostream& problems)
{
    for (const SessionFile& input : inputs) {
        FileKind kind = fileKind(input.path);
        // Missing passes as well as Regular, since a missing input is reported when it is opened.
        if (kind == FileKind::Folder || kind == FileKind::Other || (kind == FileKind::Pipe && !mayBePipe(input.role))) {
            hostMessage(problems) << named(input) << " " << fileKindProblem(kind) << '\n';
            return false;
        }
    }
    return true;
}

// No output may be the same file as an input or as the other output, however
// the two are spelled: writing it would destroy what is read.
bool checkOutputsAreNew(
    const std::vector<SessionFile>& inputs, const std::vector<SessionFile>& outputs, std::ostream& problems)
{
    std::vector<FileIdentity> outputIdentities(outputs.size());
    // Marks the outputs whose identity could be told, so that entries never filled in are not
    // compared with each other below.
    std::vector<bool> known(outputs.size(), false);
    std::string unused;
    for (size_t o = 0; o < outputs.size(); ++o) {
        known[o] = fileIdentity(outputs[o].path, outputIdentities[o], unused);
        if (!known[o]) {
            continue;
        }
        for (const SessionFile& input : inputs) {
            FileIdentity identity;
            // An input that does not exist holds nothing to lose, so only an existing one counts
            // as a clash.
            if (fileIdentity(input.path, identity, unused) && identity.exists && identity == outputIdentities[o]) {
                hostMessage(problems) << named(outputs[o]) << " and " << named(input)
                                      << " are the same file; nothing is written, so that it is not lost\n";
                return false;
            }
        }
        for (size_t earlier = 0; earlier < o; ++earlier) {
            // Existence is not asked here, unlike for the inputs: two outputs with the same
            // identity clash even before either has been created.
            if (known[earlier] && outputIdentities[earlier] == outputIdentities[o]) {
                hostMessage(problems) << named(outputs[o]) << " and " << named(outputs[earlier])
                                      << " are the same file; each needs a file of its own\n";
                return false;
            }
        }
    }
    return true;
}

// A file written as a new file beside its target (the snapshot at every
// redraw, the transcript and the report): its folder must take new files.
bool checkNewFileTarget(const SessionFile& output, std::ostream& problems)
{
    const std::string& path = output.path;
    FileKind kind = fileKind(path);
    // A missing target is fine, since the file is going to be created; folders, pipes and devices
    // are refused before the replacement test.
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        hostMessage(problems) << named(output) << " " << fileKindProblem(kind) << '\n';
        return false;
    }
    std::string error;
    if (!targetIsReplaceable(path, error)) {
        hostMessage(problems) << named(output) << " cannot be written: " << error << '\n';
        return false;
    }
    // The replacement test looks at the target, this one at its folder, where the new file is made
    // before it takes the target's place. Both must pass.
    if (!folderIsWritable(folderOf(path), error, path)) {
        // The line is left open here so that the hint for the snapshot can be added before the
        // line break.
        hostMessage(problems) << named(output) << " cannot be written: " << error;
        // The snapshot's default name is in the current folder, which may be any.
        if (output.role == FileRole::Snapshot && folderOf(path) == ".") {
            problems << "; name a file in a folder that takes new files with --snapshot FILE";
        }
        problems << '\n';
        return false;
    }
    return true;
}

// The log is written in place as the session runs: a file that may be
// replaced, or a device that holds nothing (a terminal, /dev/null, the
// program's own standard output).
bool checkLogTarget(const SessionFile& output, std::ostream& problems)
{
    FileKind kind = fileKind(output.path);
    if (kind == FileKind::Folder) {
        hostMessage(problems) << named(output) << " " << fileKindProblem(kind) << '\n';
        return false;
    }
    // A pipe or other special file is decided here alone and does not reach the replacement test,
    // which is meant for regular files.
    if (kind == FileKind::Pipe || kind == FileKind::Other) {
        if (isTerminalOrNullDevice(output.path)) {
            return true;
        }
        hostMessage(problems) << named(output) << " is not a regular file, a terminal or /dev/null\n";
        return false;
    }
    // No folder test follows, unlike in checkNewFileTarget, because the log is written in place
    // and needs no new file beside it.
    std::string error;
    if (!targetIsReplaceable(output.path, error)) {
        hostMessage(problems) << named(output) << " cannot be written: " << error << '\n';
        return false;
    }
    return true;
}

} // namespace

bool checkHeaderReportFile(const SessionFile& surface, const SessionFiles& files, std::ostream& problems)
{
    std::string unused;
    std::string reportPath = headerReportFileOf(surface.path);
    FileIdentity report;
    // Without an identity for the report there is nothing to compare, so the check ends here,
    // before headerReportFileProblem is asked.
    if (!writtenFileIdentity(reportPath, report, unused)) {
        return true;
    }
    // The plug-in writes nothing when the report's name is the surface's own.
    FileIdentity source;
    // Differing names with one identity mean a link: for "a.ply" the report is "a.txt", and if
    // that leads back to "a.ply", writing it would empty the surface. Equal names are left out, as
    // nothing is written then.
    if (reportPath != surface.path && fileIdentity(surface.path, source, unused) && source.exists && source == report) {
        hostMessage(problems) << "the header report file " << quoted(reportPath) << " of " << named(surface) << " and "
                              << named(surface)
                              << " are the same file (a link); the report would destroy the surface\n";
        return false;
    }
    for (const SessionFile& file : files) {
        FileIdentity identity;
        // Surfaces and vertex data are read whole at start-up and not held, so they are passed
        // over; a held file clashes even if it does not exist yet.
        if (heldBySession(file.role) && fileIdentity(file.path, identity, unused) && identity == report) {
            hostMessage(problems) << named(file) << " is the file the plug-in writes the header report of "
                                  << named(surface) << " to; each needs a file of its own\n";
            return false;
        }
    }
    // A surface named "a.txt" gives the report name "a.txt". With no report written, whether the
    // file may be replaced does not matter.
    if (reportPath == surface.path) {
        return true;
    }
    std::string problem = headerReportFileProblem(reportPath);
    if (!problem.empty()) {
        hostMessage(problems) << "the header report file " << quoted(reportPath) << " of " << named(surface) << " "
                              << problem << '\n';
        return false;
    }
    return true;
}

bool checkOutputsAreNotLoaded(const SessionFiles& files, std::ostream& problems)
{
    for (const SessionFile& file : files) {
        std::string module;
        // Inputs are passed over because the list also holds the plug-in and the program itself,
        // which are meant to be loaded.
        if (isOutput(file.role) && isLoadedModule(file.path, module)) {
            hostMessage(problems) << named(file) << " " << loadedModuleProblem(module)
                                  << "; nothing is written over it\n";
            return false;
        }
    }
    return true;
}

bool checkSessionFiles(const SessionFiles& files, std::ostream& problems)
{
    std::vector<SessionFile> inputs;
    std::vector<SessionFile> outputs;
    for (const SessionFile& file : files) {
        std::string device;
        // The log is the one role that may name a terminal or the null device, so this is worked
        // out before the device test refuses the name.
        bool logDevice = file.role == FileRole::Log && isTerminalOrNullDevice(file.path);
        if (deviceNameOf(file.path, device) && !logDevice) {
            hostMessage(problems) << named(file) << " is a device (" << device << "), not a regular file\n";
            return false;
        }
        if (onKernelInterface(file.path)) {
            hostMessage(problems) << named(file) << " " << kernelInterfaceProblem << '\n';
            return false;
        }
        (isOutput(file.role) ? outputs : inputs).push_back(file);
    }
    // The order matters for the message: short-circuiting ends at the first failure, so only one
    // problem is printed. These checks compare the files, and come before the tests of single
    // outputs below.
    if (!checkInputs(inputs, problems) || !checkOutputsAreNew(inputs, outputs, problems) ||
        !checkOutputsAreNotLoaded(files, problems)) {
        return false;
    }
    for (const SessionFile& input : inputs) {
        // The whole list is passed, not just the outputs, since the report may also clash with a
        // held input such as the answers or the plug-in.
        if (input.role == FileRole::Surface && !checkHeaderReportFile(input, files, problems)) {
            return false;
        }
    }
    for (const SessionFile& output : outputs) {
        // The outputs have four roles: three are written as new files and go to
        // checkNewFileTarget, and the log, the one left over, goes to checkLogTarget.
        if (writtenAsNewFile(output.role) ? !checkNewFileTarget(output, problems)
                                          : output.role == FileRole::Log && !checkLogTarget(output, problems)) {
            return false;
        }
    }
    return true;
}

} // namespace talvenor
