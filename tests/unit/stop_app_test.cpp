#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/product.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "test_support.h"
#include "integration/stop_app.h"

using namespace krv;

namespace {

TEST(NamesPathBelow, OnlyTheFolderFollowedByASeparator) {
    const std::string win = "C:\\Users\\Zo\xC3\xA9\\AppData\\Local\\Programs\\KRV Stage Forge";
    const std::string posix = "/home/zoe/.local/share/Programs/KRV Stage Forge";
    struct Case {
        const char* name;
        PathStyle style;
        std::string dir, commandLine;
        bool want;
    } cases[] = {
        {"the installation's Node.js", PathStyle::windows, win, "\"" + win + "\\runtime\\node\\node.exe\" server\\index.js", true},
        {"a system Node.js running the installation's script", PathStyle::windows, win, "node.exe " + win + "\\agent\\index.js", true},
        {"forward slash after the folder", PathStyle::windows, win, "node " + win + "/agent/index.js", true},
        {"other letter case", PathStyle::windows, win,
         "\"C:\\users\\zo\xC3\xA9\\appdata\\local\\programs\\krv stage forge\\x\\node.exe\"", true},
        {"trailing separator on the folder", PathStyle::windows, win + "\\", "node " + win + "\\a.js", true},
        {"sibling Beta folder", PathStyle::windows, win, "\"" + win + " Beta\\runtime\\node\\node.exe\" server\\index.js", false},
        {"sibling with a suffix", PathStyle::windows, win, "node " + win + ".old\\index.js", false},
        {"the folder alone, nothing below it", PathStyle::windows, win, "node --cwd=" + win, false},
        {"unrelated program", PathStyle::windows, win, "\"C:\\Program Files\\nodejs\\node.exe\" C:\\Outils\\serveur.js", false},
        {"no command line known", PathStyle::windows, win, "", false},
        {"posix: below the folder", PathStyle::posix, posix, "/usr/bin/node " + posix + "/server/index.js", true},
        {"posix: a backslash is no separator", PathStyle::posix, posix, "node " + posix + "\\x", false},
        {"posix: letter case counts", PathStyle::posix, posix, "node /home/zoe/.local/share/programs/KRV Stage Forge/x", false},
        {"posix: sibling Beta folder", PathStyle::posix, posix, "node " + posix + " Beta/x", false},
        {"an empty folder names nothing", PathStyle::posix, "", "node /x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(namesPathBelow(c.commandLine, c.dir, c.style), c.want);
    }
}

std::string beatOf(const std::string& file) {
    std::string text;
    ignore(readFile(file, text));
    return text;
}

// For each beat file, whether its count moved while they were watched together (until all moved,
// or for seconds at most).
std::vector<bool> beating(const std::vector<std::string>& files, int seconds) {
    std::vector<std::string> first;
    for (const std::string& f : files) first.push_back(beatOf(f));
    std::vector<bool> moved(files.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::count(moved.begin(), moved.end(), false) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string beat = beatOf(files[i]);
            moved[i] = moved[i] || (!beat.empty() && beat != first[i]);
        }
    }
    return moved;
}

// A busy machine may take a while to let a program beat.
bool beats(const std::string& file) { return beating({file}, 20)[0]; }

#ifdef _WIN32
const char* const kNode = "node.exe";
#else
const char* const kNode = "node";
#endif

// Real programs (the sleeper tool under the names that matter), started from an installation,
// from a sibling "… Beta" installation and from elsewhere; each rewrites a beat file while it runs.
class StopApp : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::succeeded(readFile(test::toolPath("sleeper"), sleeper))); }
    void TearDown() override {
        // What a failed case left running would end with its own time limit; this ends it now.
        const std::string root = resolvedPath(t.path());
        endProcesses({kAppExe, kNode, "outil.exe"},
                            [&](const RunningProcess& p) { return pathWithin(root, resolvedPath(p.image)); });
    }

    // Starts a copy of the sleeper at exe whose beats go to beat.
    bool start(const std::string& exe, const std::string& beat) {
        if (!makeDirs(pathDir(exe)).ok() || !writeFile(exe, sleeper, 0755).ok()) return false;
        return startDetached(exe, {"60", beat}, t.path(), Show::hidden).ok();
    }

    test::TempDir t;
    test::PauseRecorder pauses;
    std::string sleeper;
    RunContext ctx = test::contextIn(t.path(), test::processSearchPath());
    const std::string dir = resolvedPath(t.path()) + (nativePathStyle == PathStyle::windows ? "\\" : "/") + "KRV Stage Forge";
    const std::string beta = dir + " Beta";
    const std::string tools = joinPath({resolvedPath(t.path()), "outils"});
};

TEST_F(StopApp, EndsOnlyWhatRunsFromTheFolderThenPauses) {
    ASSERT_TRUE(test::succeeded(makeDirs(dir)) && test::succeeded(makeDirs(beta)));
    struct Program {
        const char* name;
        std::string exe, beat;  // a beat file in a folder puts that folder on the command line
        bool ended;
    } programs[] = {
        {"the application in the folder", joinPath({dir, kAppExe}), t / "app.beat", true},
        {"Node.js in the folder", joinPath({dir, "runtime", "node", kNode}), t / "node-in.beat", true},
        {"a Node.js elsewhere running from the folder", joinPath({tools, kNode}), joinPath({dir, "agent.beat"}), true},
        {"the application of the Beta copy", joinPath({beta, kAppExe}), t / "beta-app.beat", false},
        {"a Node.js running from the Beta copy", joinPath({tools, "b", kNode}), joinPath({beta, "agent.beat"}), false},
        {"another program in the folder", joinPath({dir, "outil.exe"}), t / "outil.beat", false},
        {"an application of the same name elsewhere", joinPath({tools, kAppExe}), t / "ailleurs.beat", false},
    };
    std::vector<std::string> files;
    for (const auto& p : programs) {
        ASSERT_TRUE(start(p.exe, p.beat)) << p.name;
        files.push_back(p.beat);
    }
    const std::vector<bool> before = beating(files, 20);
    for (size_t i = 0; i < files.size(); ++i) ASSERT_TRUE(before[i]) << programs[i].name << " did not start";

    stopApp(ctx, dir, pauses.fn());
    EXPECT_EQ(pauses.asked, std::vector<int>{700});
    // The pause the recorder skipped: an ended process may still be finishing its last write.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::vector<bool> after = beating(files, 3);
    for (size_t i = 0; i < files.size(); ++i) {
        if (!after[i] && !programs[i].ended) after[i] = beats(files[i]);
        EXPECT_EQ(after[i], !programs[i].ended) << programs[i].name;
    }
}

TEST_F(StopApp, AnEmptyFolderEndsNothingButStillPauses) {
    const std::string app = joinPath({dir, kAppExe}), beat = t / "app.beat";
    ASSERT_TRUE(start(app, beat));
    ASSERT_TRUE(beats(beat));
    stopApp(ctx, "", pauses.fn());
    stopApp(ctx, "", pauses.fn());
    EXPECT_EQ(pauses.asked, (std::vector<int>{700, 700}));
    EXPECT_TRUE(beats(beat));
}

}  // namespace
