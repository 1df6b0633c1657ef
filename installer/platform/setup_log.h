#pragma once
#include <cstdint>
#include <memory>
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
// Copies are cheap; writing is safe from any thread. The file's size is read once and then
// counted in memory, shared by every log of this process that writes the same file.
class SetupLog {
public:
    // A log that writes nothing (no folder).
    SetupLog() = default;
    // kLogName in folder; writes nothing when folder is "".
    SetupLog(const std::string& folder, int64_t limit = kLogLimit);
    // The log in file ("-log"), created or appended; past limit renamed to its name with ".old"
    // before the extension ("setup.log" -> "setup.old.log").
    static SetupLog inFile(const std::string& file, int64_t limit = kLogLimit);

    void line(const std::string& text) const;
    // The setup's, the product's and the system's versions, the run mode and the arguments.
    void start(const std::string& mode, const std::vector<std::string>& args) const;
    // A step as sent: "étape <percent> % | phase | detail", "fin …" for the final one,
    // "erreur | <text>" for an error step; a repeat step leaves no line.
    void sent(const krv::step& s) const;
    // The program's full path, its arguments, how it ended and its last lines of output.
    void ran(const std::string& path, const std::vector<std::string>& args, const RunResult& r) const;

private:
    struct Shared;
    SetupLog(const std::string& path, const std::string& previous, int64_t limit);
    std::string path_, previous_;
    int64_t limit_ = kLogLimit;
    std::shared_ptr<Shared> shared_;
};

// progress with every step written to log first.
Progress loggedProgress(const Progress& progress, const SetupLog& log);

}  // namespace krv
