#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/step.h"

namespace krv::test {

// Assertions on an Error that read forwards and show its text when they fail:
// ASSERT_TRUE(test::succeeded(readFile(...))), EXPECT_TRUE(test::failed(download(...))).
::testing::AssertionResult succeeded(const Error& e);
::testing::AssertionResult failed(const Error& e);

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

// Records every step sent to its progress target, from any thread.
class StepRecorder {
public:
    StepRecorder();
    // Reports into this recorder across the whole bar.
    const Progress& progress() const { return progress_; }
    std::vector<step> steps() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    Progress progress_;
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

// Everything below root, root included: path -> content ("<dir>" for folders), to compare trees
// byte for byte before and after.
std::map<std::string, std::string> snapshot(const std::string& root);

// Where the test tools (tests/tools/*.cpp) were built.
std::string toolPath(const std::string& name);

}  // namespace krv::test
