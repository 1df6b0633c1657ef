#pragma once
#include <string>
#include <vector>

#include "core/step.h"

namespace krv::test {

// A fresh folder under the temporary folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

// Records every step sent while it lives; restores "no sink" afterwards.
class StepRecorder {
public:
    StepRecorder();
    ~StepRecorder();
    std::vector<step> steps() const;

private:
    struct State;
    State* state_;
};

// Sets an environment variable for the life of the object and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value, bool unset = false);
    ~ScopedEnv();

private:
    std::string name_, old_;
    bool had_;
};

// Where the test tools (tests/tools/*.cpp) were built.
std::string toolPath(const std::string& name);

}  // namespace krv::test
