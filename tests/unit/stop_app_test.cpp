#include <gtest/gtest.h>

#include <chrono>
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
const std::string kTail = "*' } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }";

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
        {"trailing separator", "C:\\Apps\\KRV Stage Forge\\", "C:\\Apps\\KRV Stage Forge\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stopScript(c.dir), kHead + c.pattern + kTail);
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
