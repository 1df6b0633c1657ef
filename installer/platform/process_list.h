#pragma once
#include <functional>
#include <string>
#include <vector>

namespace krv {

// What can be read of another process of this user.
struct RunningProcess {
    std::string image;        // full path of its program file, as the system reports it
    std::string commandLine;  // Windows: as given to CreateProcess; Linux: the arguments joined by
                              // spaces. "" when it cannot be read
};

// Ends, forcibly, every process but this one whose program file's name (letter case ignored on
// Windows) is one of names and for which pick holds. Each is opened once, then read and ended
// through that same handle (a process descriptor on Linux), so an id reused meanwhile by another
// program is never ended by mistake. Processes this user may not open are passed over. Returns
// the processes it ended, once they are gone (or after 5 s each at most).
std::vector<RunningProcess> endProcesses(const std::vector<std::string>& names, const std::function<bool(const RunningProcess&)>& pick);

}  // namespace krv
