#pragma once
#include <string>
#include <vector>

namespace krv {

// The command line's arguments after the program's own path, stored once by main.
void setArgs(std::vector<std::string> args);
const std::vector<std::string>& args();

// True when some argument equals a, letter case ignored.
bool hasArg(const std::string& a);
// The argument right after the first argument equal to name (case ignored) that has a successor; else "".
std::string argValue(const std::string& name);

}  // namespace krv
