#pragma once
#include <functional>
#include <string>
#include <vector>

namespace krv {

// What can be read of another process of this user.
struct RunningProcess {
    std::string image;              // full path of its program file, as the system reports it
    std::vector<std::string> args;  // its arguments, its program first (Windows: its command line
                                    // split as CommandLineToArgvW does); empty when unreadable
    std::string workDir;            // its working folder; "" when it cannot be read
};

// Ends, forcibly, every process but this one whose program file's name (letter case ignored on
// Windows) is one of names and for which pick holds. Each is opened once, then read and ended
// through that same handle (a process descriptor on Linux), so an id reused meanwhile by another
// program is never ended by mistake. Processes this user may not open are passed over. Returns
// the processes it ended once they are all gone, or once 5 s have passed since the first was
// ended; at once when none was.
std::vector<RunningProcess> endProcesses(const std::vector<std::string>& names, const std::function<bool(const RunningProcess&)>& pick);

}  // namespace krv
