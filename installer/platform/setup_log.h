#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/step.h"

namespace krv {

struct RunResult;

inline constexpr const char* kLogName = "krv-stage-forge-setup.log";
inline constexpr const char* kPreviousLogName = "krv-stage-forge-setup.old.log";
inline constexpr int64_t kLogLimit = int64_t(1) << 20;

// The install log support asks for: UTF-8 lines appended to kLogName in a folder, each
// "<UTC time>  <text>". Past limit bytes the file is renamed kPreviousLogName (replacing the one
// before) and a new one begun. It holds steps, programs run, versions and switches: paths, never
// the environment or file contents. A failure to write is dropped: the log never stops a run.
// Copies are cheap; writing is safe from any thread.
class SetupLog {
public:
    // A log that writes nothing (no folder).
    SetupLog() = default;
    // kLogName in folder; writes nothing when folder is "".
    SetupLog(const std::string& folder, int64_t limit = kLogLimit);

    void line(const std::string& text) const;
    // The program's and the system's versions, the run mode and the arguments it was given.
    void start(const std::string& mode, const std::vector<std::string>& args) const;
    // A step as sent: "étape <percent> % | phase | detail", "fin …" for the final one,
    // "erreur | <text>" for an error step.
    void sent(const krv::step& s) const;
    // The program's full path, its arguments, how it ended and its last lines of output.
    void ran(const std::string& path, const std::vector<std::string>& args, const RunResult& r) const;

private:
    std::string path_, previous_;
    int64_t limit_ = kLogLimit;
};

// progress with every step written to log first.
Progress loggedProgress(const Progress& progress, const SetupLog& log);

}  // namespace krv
