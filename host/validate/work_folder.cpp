/*
 * Creates a temporary folder, runs the process inside it and deletes it afterwards. enter() stores
 * the new folder in path_ and the old working folder in previous_; leave() undoes both, and the
 * destructor calls it for whatever is still held. An empty path_ means nothing is left to remove.
 */
#include "host/validate/work_folder.h"

#include <chrono>
#include <iostream>
#include <random>
#include <system_error>
#include <thread>

#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

bool leftBehind = false;

} // namespace

bool WorkFolder::enter(std::string& error)
{
    std::error_code code;
    std::filesystem::path base = std::filesystem::temp_directory_path(code);
    if (code) {
        error = "no temporary folder: " + code.message();
        return false;
    }
    std::random_device device;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        // A name that says nothing of a validation: a plug-in must not
        // find out, by accident, that it is validated.
        std::filesystem::path candidate = base / ("talvenor-" + std::to_string(device()));
        // A name already taken by a folder gives false without an error, so the loop draws another
        // number.
        if (std::filesystem::create_directory(candidate, code)) {
            path_ = candidate;
        }
    }
    if (path_.empty()) {
        error = "cannot make a folder under " + base.string() + (code ? ": " + code.message() : "");
        return false;
    }
    previous_ = std::filesystem::current_path(code);
    std::filesystem::current_path(path_, code);
    if (code) {
        // path_ stays set here, so leave() or the destructor still removes the folder just made.
        error = "cannot enter " + path_.string() + ": " + code.message();
        return false;
    }
    return true;
}

bool WorkFolder::leave(std::string& error, int patienceMs)
{
    std::error_code code;
    // Windows does not remove a folder that is a process's working folder, so going back comes
    // first.
    if (!previous_.empty()) {
        std::filesystem::current_path(previous_, code);
        previous_.clear();
    }
    if (path_.empty()) {
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    for (;;) {
        code.clear();
        std::filesystem::remove_all(path_, code);
        if (!code && !std::filesystem::exists(path_, code)) {
            path_.clear();
            leftBehind = false;
            return true;
        }
        // Tested after an attempt, so even a patience of 0 tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "cannot remove the validation's folder " + quoted(path_.string()) +
            (code ? ": " + code.message() : std::string(": it is still there")) +
            " (files the plug-in wrote may be left in it)";
    // Forgotten even on failure: the destructor then neither waits nor reports again, and
    // leftBehind keeps its value.
    path_.clear();
    leftBehind = true;
    return false;
}

WorkFolder::~WorkFolder()
{
    std::string error;
    if (!leave(error)) {
        hostMessage(std::cerr) << error << '\n';
    }
}

bool workFolderLeftBehind()
{
    return leftBehind;
}

} // namespace talvenor
