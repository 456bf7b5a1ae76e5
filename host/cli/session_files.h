// The files a session of the stand-in host (or its validator) names on its
// command line, one list built once from the options and handed to the
// start-up check (session_files_check.h) and to the session (session.h), which
// never saves over one it holds.
#ifndef TALVENOR_HOST_CLI_SESSION_FILES_H
#define TALVENOR_HOST_CLI_SESSION_FILES_H

#include <string>
#include <vector>

#include "host/terminal/host_message.h"

namespace talvenor {

// What a file named on the command line is.
enum class FileRole {
    Surface,    // read whole at start-up and not held: a save may replace it
    VertexData, // a surface's curvature or labels: read whole at start-up and not held
    Answers,    // read while the session runs; may be a pipe
    Plugin,     // loaded, and held loaded while the session runs
    Program,    // the running program itself
    Log,        // written while the session runs
    Snapshot,   // written at every redraw: its folder must take new files
    Transcript, // written while the session runs, put in place at its end
    Report,     // the validator's verdicts, written at its end
};

struct SessionFile {
    const char* option; // the option naming it, for messages: "--log" ("the program" for Program)
    std::string path;   // as the option gives it
    FileRole role;
};

// Inputs in the order of the list, then outputs, are checked and named.
typedef std::vector<SessionFile> SessionFiles;

inline bool isOutput(FileRole role)
{
    return role == FileRole::Log || role == FileRole::Snapshot || role == FileRole::Transcript ||
           role == FileRole::Report;
}

// Whether the file is written as a new file beside it, put in place when
// complete: it must be one that may be replaced, in a folder that takes new
// files.
inline bool writtenAsNewFile(FileRole role)
{
    return role == FileRole::Snapshot || role == FileRole::Transcript || role == FileRole::Report;
}

// Whether the file may be a pipe instead of a regular file.
inline bool mayBePipe(FileRole role)
{
    return role == FileRole::Answers;
}

// Whether the session reads or writes the file after start-up, so that
// nothing else may be written over it.
inline bool heldBySession(FileRole role)
{
    return role != FileRole::Surface && role != FileRole::VertexData;
}

// The words for a file that is `module`, a module the program has loaded
// (host/files/loaded_modules.h), after the file's name or "it".
inline std::string loadedModuleProblem(const std::string& module)
{
    return "is the library " + quoted(module) + ", which this program has loaded";
}

} // namespace talvenor

#endif
