#include <gtest/gtest.h>

#include <string>

#include "core/product.h"
#include "platform/path.h"
#include "powershell_standin.h"
#include "test_support.h"
#include "integration/shortcut.h"

using namespace krv;

namespace {

const std::string kLnk = "C:\\Users\\Zo\xC3\xA9\\Desktop\\KRV Stage Forge.lnk";

// The script for lnk = kLnk with the already quoted target (also the icon) and working folder.
std::string scriptWith(const std::string& quotedTarget, const std::string& quotedWorkDir) {
    return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('C:\\Users\\Zo\xC3\xA9\\Desktop\\KRV Stage Forge.lnk'); "
           "$s.TargetPath = " + quotedTarget + "; "
           "$s.WorkingDirectory = " + quotedWorkDir + "; "
           "$s.IconLocation = " + quotedTarget + "; "
           "$s.Description = 'KRV Stage Forge \xE2\x80\x94 jeux interactifs pour le live'; "
           "$s.Save()";
}

}  // namespace

TEST(ShortcutScript, ExactTextForEachKindOfFolder) {
    EXPECT_EQ(shortcutScript(kLnk, "C:\\Apps\\KRV Stage Forge\\KRV Stage Forge.exe", "C:\\Apps\\KRV Stage Forge",
                             "C:\\Apps\\KRV Stage Forge\\KRV Stage Forge.exe"),
              "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('C:\\Users\\Zo\xC3\xA9\\Desktop\\KRV Stage Forge.lnk'); "
              "$s.TargetPath = 'C:\\Apps\\KRV Stage Forge\\KRV Stage Forge.exe'; "
              "$s.WorkingDirectory = 'C:\\Apps\\KRV Stage Forge'; "
              "$s.IconLocation = 'C:\\Apps\\KRV Stage Forge\\KRV Stage Forge.exe'; "
              "$s.Description = 'KRV Stage Forge \xE2\x80\x94 jeux interactifs pour le live'; "
              "$s.Save()");

    // The caller passes the install folder as received and the joined application path.
    struct Case {
        const char* name;
        const char* dir;
        const char* quotedTarget;
        const char* quotedWorkDir;
    } cases[] = {
        {"apostrophe", "D:\\Jeux d'hiver\\KRV Stage Forge", "'D:\\Jeux d''hiver\\KRV Stage Forge\\KRV Stage Forge.exe'",
         "'D:\\Jeux d''hiver\\KRV Stage Forge'"},
        {"typographic apostrophe", "D:\\Jeux d\xE2\x80\x99hiver",
         "'D:\\Jeux d\xE2\x80\x99\xE2\x80\x99hiver\\KRV Stage Forge.exe'", "'D:\\Jeux d\xE2\x80\x99\xE2\x80\x99hiver'"},
        {"brackets", "D:\\Jeux [2024]\\KRV", "'D:\\Jeux [2024]\\KRV\\KRV Stage Forge.exe'", "'D:\\Jeux [2024]\\KRV'"},
        {"backtick and dollar", "D:\\a`b$c", "'D:\\a`b$c\\KRV Stage Forge.exe'", "'D:\\a`b$c'"},
        {"accent", "C:\\Users\\Zo\xC3\xA9\\KRV", "'C:\\Users\\Zo\xC3\xA9\\KRV\\KRV Stage Forge.exe'",
         "'C:\\Users\\Zo\xC3\xA9\\KRV'"},
        {"trailing separator", "C:\\Apps\\KRV Stage Forge\\", "'C:\\Apps\\KRV Stage Forge\\KRV Stage Forge.exe'",
         "'C:\\Apps\\KRV Stage Forge\\'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = joinPath({c.dir, kAppExe}, PathStyle::windows);
        EXPECT_EQ(shortcutScript(kLnk, target, c.dir, target), scriptWith(c.quotedTarget, c.quotedWorkDir));
    }
}

TEST(ShortcutPaths, DesktopThenStartMenuOfTheUser) {
    UserFolders user;
#ifdef _WIN32
    user.desktop = "C:\\Users\\Zo\xC3\xA9\\Desktop";
    user.startMenu = "C:\\Users\\Zo\xC3\xA9\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const char* desktop = "C:\\Users\\Zo\xC3\xA9\\Desktop\\KRV Stage Forge.lnk";
    const char* startMenu = "C:\\Users\\Zo\xC3\xA9\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\KRV Stage Forge.lnk";
#else
    user.desktop = "/home/zo\xC3\xA9/Desktop";
    user.startMenu = "/home/zo\xC3\xA9/.config/Microsoft/Windows/Start Menu/Programs";
    const char* desktop = "/home/zo\xC3\xA9/Desktop/KRV Stage Forge.lnk";
    const char* startMenu = "/home/zo\xC3\xA9/.config/Microsoft/Windows/Start Menu/Programs/KRV Stage Forge.lnk";
#endif
    EXPECT_EQ(shortcutPaths(user), (std::vector<std::string>{desktop, startMenu}));
}

TEST(Shortcut, HandsTheScriptToPowershellAsOneArgument) {
    test::PowershellStandIn ps;
    test::TempDir t;
    const RunContext ctx = test::contextIn(t.path(), ps.searchPath());
    const std::string dir = "D:\\Jeux d\xE2\x80\x99\xC3\xA9t\xC3\xA9 [2024]\\KRV Stage Forge\\";
    const std::string target = "D:\\Jeux d\xE2\x80\x99\xC3\xA9t\xC3\xA9 [2024]\\KRV Stage Forge\\KRV Stage Forge.exe";
    EXPECT_TRUE(test::succeeded(shortcut(ctx, kLnk, target, dir, target)));
    EXPECT_TRUE(test::succeeded(shortcut(ctx, kLnk, target, "C:\\b'", target)));
    const auto calls = ps.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], test::PowershellStandIn::argsFor(shortcutScript(kLnk, target, dir, target)));
    EXPECT_EQ(calls[1], test::PowershellStandIn::argsFor(shortcutScript(kLnk, target, "C:\\b'", target)));
}
