// A folder of the validation's own under the system's temporary folder: the
// child processes run in it, so that whatever files a plug-in writes beside
// the surface file or under the names it is given stay there, and it is
// removed, with them, when the validation ends.
#ifndef TALVENOR_HOST_VALIDATE_WORK_FOLDER_H
#define TALVENOR_HOST_VALIDATE_WORK_FOLDER_H

#include <filesystem>
#include <string>

namespace talvenor {

class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // Leaves the folder (see leave()); a failure is said on standard error.
    ~WorkFolder();

    // Makes the folder, named so that it says nothing of a validation, and
    // makes it the working folder; false with `error` in words when it cannot.
    bool enter(std::string& error);

    // Goes back to the working folder of before and removes the folder with
    // all in it. A process just ended may hold a file in it a moment longer
    // (on Windows its handles close after it ends), so a failed removal is
    // tried again for up to `patienceMs`; false, with `error` in words
    // (the folder and the reason), when the folder is still there.
    bool leave(std::string& error, int patienceMs = 2000);

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Whether the last work folder left (by leave() or at its end) could not be
// removed: the interruption's last line must not say it was.
bool workFolderLeftBehind();

} // namespace talvenor

#endif
