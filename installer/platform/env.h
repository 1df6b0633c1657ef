#pragma once
#include <string>
#include <vector>

namespace krv {

// Value of an environment variable in UTF-8; empty when unset.
std::string getEnv(const std::string& name);

// The arguments after the program's own path. On Windows they come from GetCommandLineW
// (argc/argv are ignored there), so non-ASCII arguments arrive intact.
std::vector<std::string> commandLineArgs(int argc, char** argv);

// Called first thing in main: on Windows restricts DLL search to System32 where the
// system offers it; nothing elsewhere.
void hardenDllSearch();

// The system's name and version for the install log ("Windows 10.0.19045", "Linux 6.1.0-…").
std::string systemVersion();

// Writes text to standard error when the program has one: an inherited handle, else (Windows, a
// GUI program) the console of the process that started it. Nothing happens without either.
void writeStderr(const std::string& text);

}  // namespace krv
