#pragma once
#include <string>

namespace krv {

// Computed once by the entry before the page loads; captured by the page functions.
struct StartValues {
    std::string dir;  // the resolved install folder
    bool update = false;
    bool autoMode = false;
};

// What the start-up decision rests on, read from the machine once by the entry.
struct StartInputs {
    std::string registered;  // the registered install folder, trimmed; "" when there is none
    std::string defaultDir;  // where a new installation goes
    bool maj = false;        // "-maj" is on the command line
    std::string exeDir;      // folder of the running executable: absolute, cleaned, long form; "" unknown
    std::string tempDir;     // the temporary folder in the same form; "" unknown
};

// True when exeDir is tempDir itself, letter case ignored; a subfolder of it, or an unknown folder
// on either side, is not.
bool runsFromTemp(const std::string& exeDir, const std::string& tempDir);

// First installation, update or unattended update: the registered folder makes an update, and
// an update is unattended when "-maj" is given or the executable runs from the temporary folder.
StartValues startupDecision(const StartInputs& in);

}  // namespace krv
