#include <gtest/gtest.h>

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

// True once the beat file's count moves within seconds.
bool beats(const std::string& file, int seconds) {
    const std::string first = beatOf(file);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string now = beatOf(file);
        if (!now.empty() && now != first) return true;
    }
    return false;
}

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

    // Starts a copy of the sleeper at exe whose beats go to beat; false when it does not beat.
    bool start(const std::string& exe, const std::string& beat) {
        if (!makeDirs(pathDir(exe)).ok() || !writeFile(exe, sleeper, 0755).ok()) return false;
        if (!startDetached(exe, {"60", beat}, t.path(), Show::hidden).ok()) return false;
        return beats(beat, 20);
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
    for (const auto& p : programs) ASSERT_TRUE(start(p.exe, p.beat)) << p.name << " did not start";

    stopApp(ctx, dir, pauses.fn());
    EXPECT_EQ(pauses.asked, std::vector<int>{700});
    // The pause the recorder skipped: an ended process may still be finishing its last write.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(beats(p.beat, p.ended ? 2 : 20), !p.ended);
    }
}

TEST_F(StopApp, AnEmptyFolderEndsNothingButStillPauses) {
    const std::string app = joinPath({dir, kAppExe}), beat = t / "app.beat";
    ASSERT_TRUE(start(app, beat));
    stopApp(ctx, "", pauses.fn());
    stopApp(ctx, "", pauses.fn());
    EXPECT_EQ(pauses.asked, (std::vector<int>{700, 700}));
    EXPECT_TRUE(beats(beat, 20));
}

}  // namespace
