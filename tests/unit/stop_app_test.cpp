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
#include "windows/stop_app.h"

using namespace krv;

namespace {

const std::string kHead =
    "Get-CimInstance Win32_Process -Filter \"Name='node.exe'\" | Where-Object { $_.CommandLine -like '*";
const std::string kTail = "*' } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }";

// Records each pause instead of sleeping, and what the powershell stand-in had seen by then.
struct PauseLog {
    std::vector<int> pauses;
    size_t callsBeforePause = 0;
    const test::PowershellStandIn* ps = nullptr;
};
PauseLog pauseLog;
void recordPause(int ms) {
    pauseLog.pauses.push_back(ms);
    if (pauseLog.ps) pauseLog.callsBeforePause = pauseLog.ps->calls().size();
}

class StopApp : public ::testing::Test {
protected:
    void SetUp() override { pauseLog = PauseLog{{}, 0, &ps}; }
    void TearDown() override { pauseLog.ps = nullptr; }
    test::PowershellStandIn ps;
};

#ifdef _WIN32
// Whether a process with this image name runs, from wmic's list (UTF-16 text when redirected).
bool running(const std::string& image) {
    const RunResult r = run("wmic", {"process", "get", "name"});
    std::string text;
    for (char c : r.output)
        if (c != '\0') text += c;
    return text.find(image) != std::string::npos;
}

// Polls for up to 10 s: Wine starts and ends processes asynchronously.
bool waitFor(const std::string& image, bool wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running(image) != wanted) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    stopApp(dir, recordPause);
    const auto calls = ps.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], test::PowershellStandIn::argsFor(stopScript(dir)));
    EXPECT_EQ(pauseLog.pauses, std::vector<int>{700});
    EXPECT_EQ(pauseLog.callsBeforePause, 1u) << "the pause must come after the tools";
}

TEST_F(StopApp, EmptyFolderSkipsPowershellButStillPauses) {
    stopApp("", recordPause);
    stopApp("", recordPause);
    EXPECT_TRUE(ps.calls().empty());
    EXPECT_EQ(pauseLog.pauses, (std::vector<int>{700, 700}));
}

TEST_F(StopApp, EndsTheApplicationByImageNameOnly) {
#ifndef _WIN32
    GTEST_SKIP() << "taskkill exists only on Windows";
#else
    test::TempDir t;
    std::string sleeper;
    ASSERT_FALSE(readFile(test::toolPath("sleeper"), sleeper));
    const std::string app = t / kAppExe;
    const std::string other = t / "krv-other-sleeper.exe";
    ASSERT_FALSE(writeFile(app, sleeper));
    ASSERT_FALSE(writeFile(other, sleeper));
    ASSERT_FALSE(startDetached(app, {"60"}, t.path(), Show::hidden));
    ASSERT_FALSE(startDetached(other, {"60"}, t.path(), Show::hidden));
    ASSERT_TRUE(waitFor(kAppExe, true));
    ASSERT_TRUE(waitFor("krv-other-sleeper.exe", true));

    stopApp("", recordPause);

    EXPECT_TRUE(waitFor(kAppExe, false)) << "the application still runs";
    EXPECT_TRUE(running("krv-other-sleeper.exe")) << "another program was ended";
    EXPECT_TRUE(ps.calls().empty());
    EXPECT_EQ(pauseLog.pauses, std::vector<int>{700});
    ignore(run("taskkill", {"/IM", "krv-other-sleeper.exe", "/F"}).error);
    EXPECT_TRUE(waitFor("krv-other-sleeper.exe", false));
#endif
}
