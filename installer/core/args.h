#pragma once
#include <string>
#include <vector>

namespace krv {

// What a run is, decided by the command line alone.
enum class RunMode { window, headless, uninstall };

// The command line, read once for every run mode. Each switch is recognised in its "-" and "/"
// forms with letter case ignored: -uninstall, -silent, -maj, -fromtemp, -dir <folder>,
// -log <file>, -parent <process id>.
struct CommandLine {
    RunMode mode = RunMode::window;  // uninstall wins over -silent, which never installs then
    bool silent = false;
    bool maj = false;
    bool fromTemp = false;   // the uninstaller's relocated copy
    std::string dir;         // -dir's value, as given
    std::string logFile;     // -log's value, as given
    unsigned long parent = 0;  // -parent: the first uninstall stage, which waits for this one
    // Why the command line cannot be followed, in French ("" when it can): an unknown argument,
    // a switch without its value or with a blank one. The window mode opens anyway.
    std::string refused;
};
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The argument right after the first argument equal to name (case ignored) that has a successor; else "".
std::string argValue(const std::vector<std::string>& args, const std::string& name);

}  // namespace krv
