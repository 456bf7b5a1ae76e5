/*
 * Checks the paths given as options before they are used, and reports the first conflict as one
 * line on the caller's stream. The paths are sorted into inputs and outputs, each paired with its
 * option's name for the messages. The kinds of the inputs are tested first, then clashes between
 * files, then the snapshot's target; a failure ends the sequence.
 */
#include "host/option_files.h"

#include <vector>

#include "host/file_system.h"

namespace talvenor {

namespace {

// A file an option names.
struct NamedFile {
    // Not owned: the entries built below point at string literals, which outlive the lists.
    const char* option;
    std::string path;
};

std::string named(const NamedFile& file)
{
    return std::string(file.option) + " \"" + file.path + "\"";
}

// The files the session reads. The answers may come from a pipe as well.
bool checkInputs(const std::vector<NamedFile>& inputs, std::ostream& problems)
{
    for (const NamedFile& input : inputs) {
        FileKind kind = fileKind(input.path);
        // Converting to std::string makes this a comparison of text, not of pointers.
        bool pipeAllowed = std::string(input.option) == "--answers";
        // A missing input passes here, since only folders, other special kinds and disallowed
        // pipes are refused.
        if (kind == FileKind::Folder || kind == FileKind::Other || (kind == FileKind::Pipe && !pipeAllowed)) {
            problems << "Talvenor: " << named(input) << " " << fileKindProblem(kind) << '\n';
            return false;
        }
    }
    return true;
}

// No output may be the same file as an input or as the other output, however
// the two are spelled: writing it would destroy what is read.
bool checkOutputsAreNew(
    const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs, std::ostream& problems)
{
    std::vector<FileIdentity> outputIdentities(outputs.size());
    std::vector<bool> known(outputs.size(), false);
    std::string unused;
    for (size_t o = 0; o < outputs.size(); ++o) {
        known[o] = fileIdentity(outputs[o].path, outputIdentities[o], unused);
        // An output whose identity can't be determined is left out of both comparisons, and the
        // error text is dropped.
        if (!known[o]) {
            continue;
        }
        for (const NamedFile& input : inputs) {
            FileIdentity identity;
            // The input must exist to clash, as there is otherwise nothing to lose.
            if (fileIdentity(input.path, identity, unused) && identity.exists && identity == outputIdentities[o]) {
                problems << "Talvenor: " << named(outputs[o]) << " and " << named(input)
                         << " are the same file; nothing is written, so that it is not lost\n";
                return false;
            }
        }
        for (size_t earlier = 0; earlier < o; ++earlier) {
            // Existence is not required here: two outputs yet to be created can still clash. With
            // a log at 0 and the snapshot at 1, the pair is compared once, when o is 1.
            if (known[earlier] && outputIdentities[earlier] == outputIdentities[o]) {
                problems << "Talvenor: " << named(outputs[o]) << " and " << named(outputs[earlier])
                         << " are the same file; each needs a file of its own\n";
                return false;
            }
        }
    }
    return true;
}

// The snapshot is written at every redraw: its folder must take new files.
bool checkSnapshotTarget(const std::string& path, std::ostream& problems)
{
    FileKind kind = fileKind(path);
    // Missing is accepted because the file may not have been written yet.
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        problems << "Talvenor: --snapshot \"" << path << "\" " << fileKindProblem(kind) << '\n';
        return false;
    }
    std::string error;
    if (!folderIsWritable(folderOf(path), error)) {
        problems << "Talvenor: --snapshot \"" << path << "\" cannot be written: " << error << '\n';
        return false;
    }
    return true;
}

} // namespace

bool checkOptionFiles(const OptionFiles& files, std::ostream& problems)
{
    std::vector<NamedFile> inputs;
    // An empty path means the option is absent; the plug-in and snapshot are added without this
    // test.
    if (!files.surface.empty()) {
        inputs.push_back({"--surface", files.surface});
    }
    if (!files.answers.empty()) {
        inputs.push_back({"--answers", files.answers});
    }
    inputs.push_back({"--plugin", files.plugin});
    std::vector<NamedFile> outputs;
    if (!files.log.empty()) {
        outputs.push_back({"--log", files.log});
    }
    outputs.push_back({"--snapshot", files.snapshot});
    // && stops at the first failure, so at most one problem is printed.
    return checkInputs(inputs, problems) && checkOutputsAreNew(inputs, outputs, problems) &&
           checkSnapshotTarget(files.snapshot, problems);
}

} // namespace talvenor
