#include <gtest/gtest.h>

#include <vector>

#include "platform/env.h"
#include "test_support.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/stop_app.h"

using namespace krv;

// Where reg, taskkill and powershell cannot start (the Linux build), every call returns
// without a word and stopApp still pauses.
TEST(WindowsToolsAbsent, EveryCallReturnsQuietly) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows tools exist here";
#else
    test::TempDir empty, home;
    const RunContext ctx = test::contextIn(home.path(), empty.path());
    test::PauseRecorder pauses;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Returned to the caller, which logs them; nothing is printed.
    EXPECT_TRUE(test::failed(shortcut(ctx, "/tmp/x.lnk", "/opt/KRV Stage Forge.exe", "/opt", "/opt/KRV Stage Forge.exe")));
    stopApp(ctx, "/opt/KRV Stage Forge", pauses.fn());
    stopApp(ctx, "", pauses.fn());
    EXPECT_TRUE(test::failed(registerApp(ctx, "/opt/KRV", "/opt/KRV/KRV Stage Forge.exe",
                                         "/opt/KRV/D\xC3\xA9sinstaller KRV Stage Forge.exe", 5)));
    unregisterApp(ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(pauses.asked, (std::vector<int>{700, 700}));
#endif
}
