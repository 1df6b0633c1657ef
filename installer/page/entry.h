#pragma once
#include <string>
#include <vector>

#include "platform/window.h"

namespace krv {

// The one installer window: set once, before any page function is bound, never cleared.
inline Window view = nullptr;

// True when an argument is exactly "-uninstall" or "/uninstall", letter case included.
inline bool uninstallSwitch(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "-uninstall" || a == "/uninstall") return true;
    return false;
}

// The whole run after the command line is stored: the run mode, the window and its loop.
// Returns the exit status, 0 on every orderly path.
int runEntry();

}  // namespace krv
