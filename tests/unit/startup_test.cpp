#include <gtest/gtest.h>

#include "modes/setup.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

TEST(DefaultDir, EnvironmentFallbacks) {
    struct Case {
        const char* name;
        const char* local;
        const char* profile;
        std::string want;
    } cases[] = {
#ifdef _WIN32
        {"local app data", "C:\\Users\\Am\xC3\xA9lie\\AppData\\Local", "C:\\Users\\Am\xC3\xA9lie",
         "C:\\Users\\Am\xC3\xA9lie\\AppData\\Local\\Programs\\KRV Stage Forge"},
        {"profile only", "", "C:\\Users\\Am\xC3\xA9lie", "C:\\Users\\Am\xC3\xA9lie\\Programs\\KRV Stage Forge"},
        {"neither", "", "", "Programs\\KRV Stage Forge"},
#else
        {"local app data", "/home/am\xC3\xA9lie/.local", "/home/am\xC3\xA9lie", "/home/am\xC3\xA9lie/.local/Programs/KRV Stage Forge"},
        {"profile only", "", "/home/am\xC3\xA9lie", "/home/am\xC3\xA9lie/Programs/KRV Stage Forge"},
        {"neither", "", "", "Programs/KRV Stage Forge"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnv a("LOCALAPPDATA", c.local, !*c.local);
        test::ScopedEnv b("USERPROFILE", c.profile, !*c.profile);
        EXPECT_EQ(defaultDir(), c.want);
    }
}
