#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/pause.h"
#include "core/step.h"
#include "integration/messagebox.h"
#include "platform/run_context.h"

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

// Every file (its bytes) and folder ("<dir>") below root, keyed by the path relative to root
// with "/" separators; root itself is left out. Equal trees before and after show that nothing
// was changed, added or removed.
std::map<std::string, std::string> treeOf(const std::string& root);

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

// One test's run context: the profile, Desktop, Start menu, APPDATA, LOCALAPPDATA, Programs and
// temporary folders all below root (made here), Program Files folders root/pf and root/pf86
// (not made), the given search path, a log that writes nowhere and the real clock. Nothing of
// the real user's is reached through it.
RunContext contextIn(const std::string& root, const std::string& searchPath);
// The search path this test process was started with.
std::string processSearchPath();
// contextIn a folder of this test binary's own, with processSearchPath: for tests that only start
// the system's tools (reg, taskkill) and need no folder of their own.
const RunContext& toolsContext();
// Sets an environment variable for the life of the object and restores the old value: only for
// the child processes a test starts (the code under test takes a RunContext instead).
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_, old_;
    bool had_;
};

// Makes dir the current folder for the life of the object; the old one comes back even when an
// assertion ends the test early.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path old_;
};

// A message box as a flow showed it.
struct Box {
    std::string title, text;
    BoxStyle style;
};

// Stands in for the user at the flow's message boxes: records each one and presses answer in a
// Yes/No box, OK in any other (the only button such a box has).
struct BoxRecorder {
    std::vector<Box> shown;
    BoxAnswer answer = BoxAnswer::yes;
    MessageBoxFn fn();
};

// Records each pause a flow asks for instead of sleeping.
struct PauseRecorder {
    std::vector<int> asked;  // milliseconds, in order
    Pause fn();
};

#ifdef _WIN32
// A registry key's values as reg.exe lists them ("    Name    REG_SZ    data"): name -> type and
// data. reg prints in the console's code page, so only ASCII data can be read from here; texts
// with other letters go through the registry API. found tells whether the key exists.
struct RegValue {
    std::string type, data;
};
std::map<std::string, RegValue> regQuery(const std::string& key, bool& found);
#endif

// Everything below root, by path relative to root: "<dir>" for a folder, "<link> <target>" for
// a link (never followed), "<size> <SHA-256> t<modified> m<permissions>" for a file; two equal
// snapshots are the same tree byte for byte, every file with its times and permissions (only
// its size and SHA-256 without withStamps, for trees written by two different runs).
std::map<std::string, std::string> treeSnapshot(const std::string& root, bool withStamps = true);
// dir placed first on a search path.
std::string searchPathWith(const std::string& dir, const std::string& rest);

// A file nobody can delete while this lives, as one a virus scanner or an editor holds: opened
// without delete sharing on Windows, made immutable on Linux (which needs root: held() is false
// elsewhere, and the test skips).
class UndeletableFile {
public:
    explicit UndeletableFile(const std::string& path);
    ~UndeletableFile() { release(); }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    bool held() const { return held_; }
    void release();

private:
    std::string path_;
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#endif
};

// Where the test tools (tests/tools/*.cpp) were built.
std::string toolPath(const std::string& name);

}  // namespace krv::test
