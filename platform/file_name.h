// File names as the platform's file system compares them.
#ifndef CHROMIRA_PLATFORM_FILE_NAME_H
#define CHROMIRA_PLATFORM_FILE_NAME_H

// Whether `a` and `b` are the same name to the file system, compared as
// texts: exactly on POSIX, without regard to the case of the letters A-Z on
// Windows. Neither may be null.
bool sameFileName(const char* a, const char* b);

#endif
