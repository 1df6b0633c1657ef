#include "test_support.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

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

std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    walk(root, [&](const WalkEntry& e) {
        std::string content = "<dir>";
        if (!e.isDir) ignore(readFile(e.path, content));
        out[e.path] = content;
    });
    return out;
}

std::string toolPath(const std::string& name) {
#ifdef _WIN32
    // Under Wine the tools lie beside the test binary.
    return joinPath({pathDir(pathDir(selfPath())), "tools", name + ".exe"});
#else
    return joinPath({KRV_TOOLS_DIR, name});
#endif
}

}  // namespace krv::test
