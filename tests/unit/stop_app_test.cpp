#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/product.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "powershell_standin.h"
#include "test_support.h"
#include "integration/stop_app.h"

using namespace krv;

namespace {

const std::string kHead =
    "Get-CimInstance Win32_Process -Filter \"Name='node.exe'\" | Where-Object { $_.CommandLine -like '*";
const std::string kTail = "[\\/]*' } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }";

class StopApp : public ::testing::Test {
protected:
    // Records each pause, and how many scripts PowerShell had been given by then.
    Pause pause() {
        return [this](std::chrono::milliseconds ms) {
            callsBeforePause = ps.calls().size();
            pauses.fn()(ms);
        };
    }
    test::PowershellStandIn ps;
    test::PauseRecorder pauses;
    size_t callsBeforePause = 0;
    test::TempDir home;
    const RunContext ctx = test::contextIn(home.path(), ps.searchPath());
};

#ifdef _WIN32
std::string beatOf(const std::string& file) {
    std::string text;
    ignore(readFile(file, text));
    return text;
}

// Waits up to 10 s for the sleeper writing file to show a first beat.
bool started(const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (beatOf(file).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
#endif

}  // namespace

TEST(StopScript, FolderMatchesOnlyItself) {
    struct Case {
        const char* name;
        const char* dir;
        const char* pattern;  // what stands between '* and *'
    } cases[] = {
        {"plain", "C:\\Apps\\KRV Stage Forge", "C:\\Apps\\KRV Stage Forge"},
        {"apostrophe", "D:\\Jeux d'hiver\\KRV Stage Forge", "D:\\Jeux d''hiver\\KRV Stage Forge"},
        {"typographic apostrophe", "D:\\Jeux d\xE2\x80\x99hiver", "D:\\Jeux d\xE2\x80\x99\xE2\x80\x99hiver"},
        {"brackets", "D:\\Jeux [2024]\\KRV Stage Forge", "D:\\Jeux `[2024`]\\KRV Stage Forge"},
        {"star and question mark", "D:\\a*b?", "D:\\a`*b`?"},
        {"backtick", "D:\\a`b", "D:\\a``b"},
        {"backtick, bracket and quote together", "D:\\`['", "D:\\```[''"},
        {"accent", "C:\\Users\\Zo\xC3\xA9\\KRV", "C:\\Users\\Zo\xC3\xA9\\KRV"},
        {"trailing separators dropped", "C:\\Apps\\KRV Stage Forge\\/", "C:\\Apps\\KRV Stage Forge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stopScript(c.dir), kHead + c.pattern + kTail);
    }
}

// A stand-in for PowerShell's -like operator (there is no PowerShell here): letter case
// ignored (ASCII), * any run, ? one character, [set] with ranges, ` takes the next literally.
bool fakeLike(const std::string& pattern, const std::string& text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::function<bool(size_t, size_t)> match = [&](size_t p, size_t t) -> bool {
        if (p == pattern.size()) return t == text.size();
        const char c = pattern[p];
        if (c == '*') return match(p + 1, t) || (t < text.size() && match(p, t + 1));
        if (t == text.size()) return false;
        if (c == '?') return match(p + 1, t + 1);
        if (c == '`' && p + 1 < pattern.size()) return lower(pattern[p + 1]) == lower(text[t]) && match(p + 2, t + 1);
        if (c == '[') {
            const size_t end = pattern.find(']', p + 1);
            if (end == std::string::npos) return false;
            bool in = false;
            for (size_t i = p + 1; i < end; ++i) {
                if (i + 2 < end && pattern[i + 1] == '-') {
                    in = in || (lower(text[t]) >= lower(pattern[i]) && lower(text[t]) <= lower(pattern[i + 2]));
                    i += 2;
                } else {
                    in = in || lower(pattern[i]) == lower(text[t]);
                }
            }
            return in && match(end + 1, t + 1);
        }
        return lower(c) == lower(text[t]) && match(p + 1, t + 1);
    };
    return match(0, 0);
}

// The pattern inside the script's single-quoted -like operand, its doubled quotes undone.
std::string likePattern(const std::string& script) {
    const std::string head = "-like '";
    const size_t from = script.find(head) + head.size();
    std::string out;
    for (size_t i = from; i < script.size(); ++i) {
        if (script[i] == '\'') {
            if (i + 1 < script.size() && script[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            break;
        }
        out += script[i];
    }
    return out;
}

// Which node.exe command lines the script ends: the installation's, never a neighbour's.
TEST(StopScript, EndsOnlyProgramsRunningFromTheFolder) {
    const std::string dir = "C:\\Users\\Zo\xC3\xA9\\AppData\\Local\\Programs\\KRV Stage Forge";
    const std::string odd = "D:\\Jeux d'hiver [2024]\\KRV*";
    struct Case {
        const char* name;
        std::string dir, commandLine;
        bool ended;
    } cases[] = {
        {"the installation's Node.js", dir, "\"" + dir + "\\runtime\\node\\node.exe\" server\\index.js", true},
        {"a system Node.js running the installation's script", dir, "node.exe " + dir + "\\agent\\index.js", true},
        {"forward slashes after the folder", dir, "node " + dir + "/agent/index.js", true},
        {"other letter case", dir, "\"C:\\users\\zo\xC3\xA9\\appdata\\local\\programs\\krv stage forge\\x\\node.exe\"", true},
        {"sibling Beta folder", dir, "\"" + dir + " Beta\\runtime\\node\\node.exe\" server\\index.js", false},
        {"sibling with a suffix", dir, "node " + dir + ".old\\index.js", false},
        {"the folder as a mere prefix of a word", dir, "node --title=" + dir + "x", false},
        {"unrelated program", dir, "\"C:\\Program Files\\nodejs\\node.exe\" C:\\Outils\\serveur.js", false},
        {"wildcards in the folder name match only themselves", odd, "node \"D:\\Jeux d'hiver [2024]\\KRV*\\index.js\"", true},
        {"a bracket set is not a set", odd, "node \"D:\\Jeux d'hiver 2\\KRVX\\index.js\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fakeLike(likePattern(stopScript(c.dir)), c.commandLine), c.ended) << likePattern(stopScript(c.dir));
    }
}

TEST_F(StopApp, FolderGoesToPowershellThenPause) {
    const std::string dir = "C:\\Users\\Zo\xC3\xA9\\Jeux d\xE2\x80\x99hiver [2024]\\KRV Stage Forge";
    stopApp(ctx, dir, pause());
    const auto calls = ps.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], test::PowershellStandIn::argsFor(stopScript(dir)));
    EXPECT_EQ(pauses.asked, std::vector<int>{700});
    EXPECT_EQ(callsBeforePause, 1u) << "the pause must come after the tools";
}

TEST_F(StopApp, EmptyFolderSkipsPowershellButStillPauses) {
    stopApp(ctx, "", pause());
    stopApp(ctx, "", pause());
    EXPECT_TRUE(ps.calls().empty());
    EXPECT_EQ(pauses.asked, (std::vector<int>{700, 700}));
}

TEST_F(StopApp, EndsTheApplicationByImageNameOnly) {
#ifndef _WIN32
    GTEST_SKIP() << "taskkill exists only on Windows";
#else
    test::TempDir t;
    std::string sleeper;
    ASSERT_TRUE(test::succeeded(readFile(test::toolPath("sleeper"), sleeper)));
    const std::string app = t / kAppExe, appBeat = t / "app.beat";
    const std::string other = t / "krv-other-sleeper.exe", otherBeat = t / "other.beat";
    ASSERT_TRUE(test::succeeded(writeFile(app, sleeper)));
    ASSERT_TRUE(test::succeeded(writeFile(other, sleeper)));
    ASSERT_TRUE(test::succeeded(startDetached(app, {"60", appBeat}, t.path(), Show::hidden)));
    ASSERT_TRUE(test::succeeded(startDetached(other, {"60", otherBeat}, t.path(), Show::hidden)));
    ASSERT_TRUE(started(appBeat));
    ASSERT_TRUE(started(otherBeat));

    stopApp(ctx, "", pause());
    // The pause the recorder skipped: a killed process may still be finishing its last write.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    // Over a window in which the other program demonstrably ran, the application's beat
    // must not move. A busy machine may need a few windows before the other one beats.
    bool otherRan = false;
    for (int window = 0; window < 10 && !otherRan; ++window) {
        const std::string a = beatOf(appBeat), o = beatOf(otherBeat);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(beatOf(appBeat), a) << "the application still runs";
        otherRan = beatOf(otherBeat) != o;
    }
    EXPECT_TRUE(otherRan) << "another program was ended";
    EXPECT_TRUE(ps.calls().empty());
    EXPECT_EQ(pauses.asked, std::vector<int>{700});
    ignore(run(ctx, "taskkill", {"/IM", "krv-other-sleeper.exe", "/F"}).error);
#endif
}
