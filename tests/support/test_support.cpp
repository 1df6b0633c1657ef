#include "test_support.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"

namespace krv::test {

::testing::AssertionResult succeeded(const Error& e) {
    if (e.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << e.text;
}

::testing::AssertionResult failed(const Error& e) {
    if (!e.ok()) return ::testing::AssertionSuccess() << e.text;
    return ::testing::AssertionFailure() << "succeeded";
}

TempDir::TempDir() {
    static std::atomic<int> n{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = joinPath({tempDir(), "krv-test-" + std::to_string(stamp) + "-" + std::to_string(n++)});
    ignore(makeDirs(path_));
}

TempDir::~TempDir() { ignore(removeTree(path_)); }

std::string TempDir::operator/(const std::string& name) const { return joinPath({path_, name}); }

std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> out;
    const std::string base = cleanPath(root);
    walk(base, [&](const WalkEntry& e) {
        if (e.path.size() <= base.size()) return;
        std::string rel = e.path.substr(base.size() + 1);
        for (char& c : rel)
            if (c == '\\') c = '/';
        std::string data = "<dir>";
        if (!e.isDir && readFile(e.path, data)) data = "<unreadable>";
        out[rel] = data;
    });
    return out;
}

struct StepRecorder::State {
    mutable std::mutex m;
    std::vector<step> steps;
};

StepRecorder::StepRecorder()
    : state_(std::make_shared<State>()), progress_([s = state_](const step& st) {
          std::lock_guard<std::mutex> l(s->m);
          s->steps.push_back(st);
      }) {}

std::vector<step> StepRecorder::steps() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->steps;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value, bool unset)
    : name_(std::move(name)), old_(getEnv(name_)), had_(!getEnv(name_).empty()) {
    setEnv(name_, value, unset);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_, !had_); }

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(std::filesystem::u8path(dir));
}

ScopedCwd::~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}

MessageBoxFn BoxRecorder::fn() {
    return [this](const std::string& title, const std::string& text, unsigned flags) {
        shown.push_back({title, text, flags});
        constexpr unsigned kButtons = 0xF, kYesNo = 0x4, kIdOk = 1;
        return (flags & kButtons) == kYesNo ? answer : static_cast<int>(kIdOk);
    };
}

Pause PauseRecorder::fn() {
    return [this](std::chrono::milliseconds ms) { asked.push_back(static_cast<int>(ms.count())); };
}

#ifdef _WIN32
std::map<std::string, RegValue> regQuery(const std::string& key, bool& found) {
    const RunResult r = run("reg", {"query", key});
    found = !r.error;
    std::map<std::string, RegValue> out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t t = line.find("    REG_");
        if (line.rfind("    ", 0) != 0 || t == std::string::npos) continue;
        const size_t d = line.find("    ", t + 4);
        out[line.substr(4, t - 4)] = {line.substr(t + 4, d == std::string::npos ? std::string::npos : d - t - 4),
                                      d == std::string::npos ? "" : line.substr(d + 4)};
    }
    return out;
}
#endif

std::string toolPath(const std::string& name) {
#ifdef _WIN32
    // Under Wine the tools lie beside the test binary.
    return joinPath({pathDir(pathDir(selfPath())), "tools", name + ".exe"});
#else
    return joinPath({KRV_TOOLS_DIR, name});
#endif
}

}  // namespace krv::test
