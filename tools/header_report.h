// The surface header report: the text, the log and the text file beside the
// surface file.
#ifndef CHROMIRA_TOOLS_HEADER_REPORT_H
#define CHROMIRA_TOOLS_HEADER_REPORT_H

#include <stddef.h>

#include "tools/srf_header.h"

// Size of the zero-filled working buffer the report is composed in.
constexpr size_t headerReportBufferSize = 0xFFFE;

// The fourteen-line report of `header`, as a text owned by the caller (kept
// once handed to the host; released only through releaseReportText). For a
// null record the constant "No SRF content present.\n". When a piece does
// not fit the working buffer, logs the error line and returns the unshrunk
// buffer, its text ending after the last piece that fit whole; when only the
// shrink fails, logs the same line and returns the whole text in the
// unshrunk buffer. Never null: when no buffer can be had, the constant empty
// text "" is returned.
const char* headerReportText(const SrfHeader* header);

// Releases a report that headerReportText made on the heap; its constant
// texts are left alone. For a report that reaches no one but a file: the
// host never holds it, so nothing else would ever release it.
void releaseReportText(const char* report);

// Writes `report` to the text file named after header->fileName (extension
// replaced by ".txt") and logs the confirmation once the file is closed; logs
// an error line naming the file and the reason instead when the open, a
// write or the close fails. When that name is the surface's own file name
// (a surface called "scan.txt"; on Windows ignoring case), nothing is
// written and one line says why: the report never replaces the surface.
void writeHeaderReport(const SrfHeader* header, const char* report);

// A new text: `name` without the part from the last '.' of its file name on
// (a '.' before the last '/' or '\' belongs to a folder and does not count);
// "''" for a null or empty name. Null only when the text cannot be allocated.
char* stripExtension(const char* name);

// A new text: stripExtension(name) followed by `extension`. Null only when
// the text cannot be allocated.
char* replaceExtension(const char* name, const char* extension);

#endif
