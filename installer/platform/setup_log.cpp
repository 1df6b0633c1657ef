#include "platform/setup_log.h"

#include <chrono>
#include <cstdio>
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

// One writer at a time in this process, so a rotation never cuts another thread's line.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

std::string utcNow() {
    using namespace std::chrono;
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

}  // namespace

SetupLog::SetupLog(const std::string& folder, int64_t limit) : limit_(limit) {
    if (folder.empty()) return;
    path_ = joinPath({folder, kLogName});
    previous_ = joinPath({folder, kPreviousLogName});
}

void SetupLog::line(const std::string& text) const {
    if (path_.empty()) return;
    try {
        const std::string entry = utcNow() + "  " + oneLine(text) + "\n";
        std::lock_guard<std::mutex> lock(logMutex());
        const int64_t size = fileSize(path_);
        if (size > 0 && size + static_cast<int64_t>(entry.size()) > limit_) ignore(replaceFile(path_, previous_));
        ignore(appendFile(path_, entry));
    } catch (...) {
        // Out of memory while logging: the run matters more than its log.
    }
}

void SetupLog::start(const std::string& mode, const std::vector<std::string>& args) const {
    std::string switches;
    for (const std::string& a : args) switches += " " + quoteWindowsArg(a);
    line(std::string("--- ") + kAppName + " Setup " + kProductVersion + " | " + systemVersion() + " | mode " + mode +
         " | arguments :" + (switches.empty() ? " (aucun)" : switches));
}

void SetupLog::sent(const krv::step& s) const {
    if (s.kind == StepKind::error) {
        line("erreur | " + s.error);
        return;
    }
    line(std::string(s.kind == StepKind::final ? "fin " : "étape ") + jsonNumber(s.percent) + " % | " + s.phase + " | " + s.detail);
}

void SetupLog::ran(const std::string& path, const std::vector<std::string>& args, const RunResult& r) const {
    const std::string output = lastLines(r.output, 5);
    line("programme " + windowsCommandLine(path, args) + " | " + (r.error ? r.error.text : "exit status 0") +
         (output.empty() ? "" : " | sortie : " + output));
}

Progress loggedProgress(const Progress& progress, const SetupLog& log) {
    return Progress([progress, log](const krv::step& s) {
        log.sent(s);
        progress.send(s);
    }, progress.from(), progress.to());
}

}  // namespace krv
