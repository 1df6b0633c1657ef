#include <gtest/gtest.h>


#include "platform/env.h"
#include "test_support.h"
#include "integration/registration.h"
#include "integration/shortcut.h"

using namespace krv;

// Where reg and powershell cannot start (the Linux build), every call returns without a word.
TEST(WindowsToolsAbsent, EveryCallReturnsQuietly) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows tools exist here";
#else
    test::TempDir empty, home;
    const RunContext ctx = test::contextIn(home.path(), empty.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Returned to the caller, which logs them; nothing is printed.
    EXPECT_TRUE(test::failed(shortcut(ctx, "/tmp/x.lnk", "/opt/KRV Stage Forge.exe", "/opt", "/opt/KRV Stage Forge.exe")));
    EXPECT_TRUE(test::failed(registerApp(ctx, "/opt/KRV", "/opt/KRV/KRV Stage Forge.exe",
                                         "/opt/KRV/D\xC3\xA9sinstaller KRV Stage Forge.exe", 5)));
    unregisterApp(ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
#endif
}
