#pragma once
#include <string>

namespace krv {

// A file another program holds open, and that program's file name ("notepad.exe") when the
// system can tell; program is "" otherwise.
struct HeldFile {
    std::string path;
    std::string program;
};

// The first file at or below path that another program holds so that it cannot be moved.
// Windows asks the Restart Manager which program holds it. Linux has no such sharing locks:
// path itself comes back, with no program. path "" when nothing is found held.
HeldFile findHeldFile(const std::string& path);

}  // namespace krv
