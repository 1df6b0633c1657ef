#pragma once
#include <string>
#include <vector>

namespace krv {

// Readers of the command line's arguments (those after the program's own path).

// True when some argument equals a, letter case ignored.
bool hasArg(const std::vector<std::string>& args, const std::string& a);
// The argument right after the first argument equal to name (case ignored) that has a successor; else "".
std::string argValue(const std::vector<std::string>& args, const std::string& name);
// True when an argument is exactly "-uninstall" or "/uninstall", letter case included.
bool uninstallSwitch(const std::vector<std::string>& args);

}  // namespace krv
