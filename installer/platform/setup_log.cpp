/*
 * Writes the install log: each event becomes one timestamped line, and a full file is renamed to
 * make room for a new one. start, sent and ran only compose text; line does the writing, under a
 * mutex and a byte count held in Shared. Logs built for the same path find the same Shared through
 * a registry in the constructor, and copies carry the pointer along, so they rotate and count
 * together.
 */
#include "platform/setup_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/json.h"
#include "core/product.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"

namespace krv {
namespace {

std::string utcNow() {
    using namespace std::chrono;
    // Cutting to whole seconds first leaves no fraction for hms to carry.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss hms{now - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

// One log line per record: line breaks from tool output become spaces, bad bytes U+FFFD.
std::string oneLine(const std::string& text) {
    std::string out = validUtf8(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

// Only a dot after the first character starts an extension: "a.b.log" gives "a.b.old.log", "setup"
// gives "setup.old" and ".log" gives ".log.old".
std::string withOld(const std::string& file) {
    const std::string base = pathBase(file);
    const size_t dot = base.rfind('.');
    const std::string old = dot == std::string::npos || dot == 0 ? base + ".old" : base.substr(0, dot) + ".old" + base.substr(dot);
    return joinPath({pathDir(file), old});
}

}  // namespace

// One writer at a time per file in this process, so a rotation never cuts another thread's
// line; size is the file's, known after the first line.
struct SetupLog::Shared {
    std::mutex m;
    // Below zero means not read yet; line then asks the file system once.
    int64_t size = -1;
};

SetupLog::SetupLog(const std::string& folder, int64_t limit)
    : SetupLog(folder.empty() ? std::string() : joinPath({folder, kLogName}),
               folder.empty() ? std::string() : joinPath({folder, kPreviousLogName}), limit) {}

SetupLog::SetupLog(const std::string& path, const std::string& previous, int64_t limit)
    : path_(path), previous_(previous), limit_(limit) {
    if (path_.empty()) return;
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<Shared>> registry;
    std::lock_guard<std::mutex> lock(registryMutex);
    // The registry holds weak pointers, so it keeps no Shared alive. Once the last log of a path
    // is gone, the next one gets a new Shared and reads the file's size again.
    std::weak_ptr<Shared>& entry = registry[path_];
    shared_ = entry.lock();
    if (!shared_) {
        shared_ = std::make_shared<Shared>();
        entry = shared_;
    }
}

SetupLog SetupLog::inFile(const std::string& file, int64_t limit) { return SetupLog(file, withOld(file), limit); }

void SetupLog::line(const std::string& text) const {
    // A log without a path has no shared_ either, so this test must come before the lock.
    if (path_.empty()) return;
    try {
        const std::string entry = utcNow() + "  " + oneLine(text) + "\n";
        std::lock_guard<std::mutex> lock(shared_->m);
        // A negative size from fileSize counts as 0, an empty log.
        if (shared_->size < 0) shared_->size = std::max<int64_t>(fileSize(path_), 0);
        const int64_t size = static_cast<int64_t>(entry.size());
        // With a limit of 100, a file of 90 bytes and an entry of 20, 110 is too much: the file is
        // renamed and the count restarts at 0. An entry longer than the limit still goes into an
        // empty file. If the rename fails, the line is added to the full file and the next one
        // tries again.
        if (shared_->size > 0 && shared_->size + size > limit_ && replaceFile(path_, previous_).ok()) shared_->size = 0;
        if (appendFile(path_, entry).ok()) shared_->size += size;
    } catch (...) {
        // Out of memory while logging: the run matters more than its log.
    }
}

void SetupLog::start(const std::string& mode, const std::vector<std::string>& args) const {
    std::string switches;
    // Quoting keeps the borders between arguments visible when one holds blanks.
    for (const std::string& a : args) switches += " " + quoteWindowsArg(a);
    line(std::string("--- ") + kAppName + " Setup " + kSetupVersion + " | produit " + kProductVersion + " | " +
         systemVersion() + " | mode " + mode +
         " | arguments :" + (switches.empty() ? " (aucun)" : switches));
}

void SetupLog::sent(const krv::step& s) const {
    if (s.repeat) return;
    if (s.kind == StepKind::error) {
        line("erreur | " + s.error);
        return;
    }
    line(std::string(s.kind == StepKind::final ? "fin " : "étape ") + jsonNumber(s.percent) + " % | " + s.phase + " | " + s.detail);
}

void SetupLog::ran(const std::string& path, const std::vector<std::string>& args, const RunResult& r) const {
    // Only the last five lines of output are kept, and line then joins them into one record.
    const std::string output = lastLines(r.output, 5);
    line("programme " + windowsCommandLine(path, args) + " | " + (r.error ? r.error.text : "exit status 0") +
         (output.empty() ? "" : " | sortie : " + output));
}

Progress loggedProgress(const Progress& progress, const SetupLog& log) {
    // The log and the wrapped progress are captured by value, so the callback does not depend on
    // the caller's objects. Logging comes first, so a step is on record before its receiver acts
    // on it.
    return Progress([progress, log](const krv::step& s) {
        log.sent(s);
        progress.send(s);
    }, progress.from(), progress.to());
}

}  // namespace krv
