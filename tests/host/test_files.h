// Files and texts as the host's tests handle them: a fresh folder per test
// and process, whole files read and written, and the questions tests ask of
// a transcript.
#ifndef TALVENOR_TESTS_HOST_TEST_FILES_H
#define TALVENOR_TESTS_HOST_TEST_FILES_H

#include <cstddef>
#include <string>
#include <vector>

#include "host/files/file_system.h"

// A fresh, empty folder of this process under the test's temporary folder.
std::string freshFolder(const std::string& name);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
bool fileExists(const std::string& path);
// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::string& folder);

// The host's identity of `path` (host/files/file_system.h), failing the test when
// it has none.
talvenor::FileIdentity identityOf(const std::string& path);

#if defined(__linux__)
// Whether the file system of `folder` makes files with no name (O_TMPFILE).
bool unnamedFilesAllowed(const std::string& folder);
#endif

bool contains(const std::string& text, const std::string& part);
// How often `part` occurs in `text`, overlapping occurrences included.
size_t occurrences(const std::string& text, const std::string& part);

#endif
