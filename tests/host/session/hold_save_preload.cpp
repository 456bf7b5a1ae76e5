// Preloaded into Talvenor.exe by a session test (LD_PRELOAD): the flush of
// the temporary file the host writes for TALVENOR_HELD_SAVE_NAME (a file
// name without its folder) never returns. The process writes the temporary
// file's path to TALVENOR_HELD_SAVE_MARKER and waits, so that the test can
// end it in the middle of the save.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int fflush(std::FILE* file)
{
    if (file != nullptr) {
        char path[4096];
        std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
        ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
        if (length > 0) {
            path[length] = '\0';
            const char* marker = std::getenv("TALVENOR_HELD_SAVE_MARKER");
            const char* name = std::getenv("TALVENOR_HELD_SAVE_NAME");
            std::string temporary = std::string("/.") + (name != nullptr ? name : "") + ".tmp-";
            if (marker != nullptr && name != nullptr && std::strstr(path, temporary.c_str()) != nullptr) {
                int out = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out >= 0) {
                    (void)!write(out, path, static_cast<size_t>(length));
                    close(out);
                }
                for (;;) {
                    pause();
                }
            }
        }
    }
    using Flush = int (*)(std::FILE*);
    static Flush system = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "fflush"));
    return system(file);
}
