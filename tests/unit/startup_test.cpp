/*
 * Runs startupDecision over a table of start-up values and compares the folder, the update flag
 * and the unattended flag it returns. The rows fix an order of precedence: the registration first
 * separates a first installation from an update, and only an update can then become unattended,
 * through -maj or a start from the temporary folder itself. Without a registration both signals
 * are ignored and the fallback folder is returned.
 */
#include <gtest/gtest.h>

#include "modes/setup.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

// First installation, update or unattended update, from the values the entry reads at start-up.
TEST(StartupDecision, FirstInstallUpdateOrUnattended) {
    // Differs from the fallback, so the check on dir shows which of the two was picked.
    const std::string registered = "D:\\Jeux\\KRV Stage Forge";
    const std::string fallback = "C:\\Users\\Am\xC3\xA9lie\\AppData\\Local\\Programs\\KRV Stage Forge";
    const std::string temp = "C:\\Users\\Am\xC3\xA9lie\\AppData\\Local\\Temp";
    struct Case {
        const char* name;
        std::string registered;
        bool maj;
        // Two unknown folders are both empty and so equal as strings, yet that row expects a plain
        // update: equality counts only when the folders are known. A subfolder, or temp + "2",
        // must not match either, which rules out a bare prefix test.
        std::string exeDir, tempDir;
        StartValues want;
    } cases[] = {
        {"nothing registered, started from Downloads", "", false, "C:\\Users\\Am\xC3\xA9lie\\Downloads", temp,
         {fallback, false, false}},
        {"-maj without a registration: first installation", "", true, temp, temp, {fallback, false, false}},
        {"nothing registered, started from the temporary folder", "", false, temp, temp, {fallback, false, false}},
        {"registered, started from Downloads: update", registered, false, "C:\\Users\\Am\xC3\xA9lie\\Downloads", temp,
         {registered, true, false}},
        {"registered and -maj: unattended", registered, true, "C:\\Users\\Am\xC3\xA9lie\\Downloads", temp,
         {registered, true, true}},
        {"registered, started from the temporary folder: unattended", registered, false, temp, temp,
         {registered, true, true}},
        {"temporary folder spelt in another letter case", registered, false,
         "c:\\users\\AM\xC3\x89LIE\\appdata\\local\\temp", temp, {registered, true, true}},
        {"a subfolder of the temporary folder: plain update", registered, false, temp + "\\krv", temp,
         {registered, true, false}},
        {"a folder beside it whose name starts the same: plain update", registered, false, temp + "2", temp,
         {registered, true, false}},
        {"executable folder unknown: plain update", registered, false, "", temp, {registered, true, false}},
        {"temporary folder unknown: plain update", registered, false, "", "", {registered, true, false}},
        {"temporary folder unknown, -maj: unattended", registered, true, temp, "", {registered, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StartValues got = startupDecision({c.registered, fallback, c.maj, c.exeDir, c.tempDir});
        EXPECT_EQ(got.dir, c.want.dir);
        EXPECT_EQ(got.update, c.want.update);
        EXPECT_EQ(got.autoMode, c.want.autoMode);
    }
}
