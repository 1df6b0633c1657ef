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

TEST(ShortcutPaths, DesktopThenStartMenuFromTheEnvironment) {
#ifdef _WIN32
    const char* profile = "C:\\Users\\Zo\xC3\xA9\\";
    const char* appData = "C:\\Users\\Zo\xC3\xA9\\AppData\\Roaming";
    const char* desktop = "C:\\Users\\Zo\xC3\xA9\\Desktop\\KRV Stage Forge.lnk";
    const char* startMenu = "C:\\Users\\Zo\xC3\xA9\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\KRV Stage Forge.lnk";
    const char* bareDesktop = "Desktop\\KRV Stage Forge.lnk";
    const char* bareStartMenu = "Microsoft\\Windows\\Start Menu\\Programs\\KRV Stage Forge.lnk";
#else
    const char* profile = "/home/zo\xC3\xA9/";
    const char* appData = "/home/zo\xC3\xA9/.config";
    const char* desktop = "/home/zo\xC3\xA9/Desktop/KRV Stage Forge.lnk";
    const char* startMenu = "/home/zo\xC3\xA9/.config/Microsoft/Windows/Start Menu/Programs/KRV Stage Forge.lnk";
    const char* bareDesktop = "Desktop/KRV Stage Forge.lnk";
    const char* bareStartMenu = "Microsoft/Windows/Start Menu/Programs/KRV Stage Forge.lnk";
#endif
    {
        test::ScopedEnv p("USERPROFILE", profile), a("APPDATA", appData);
        const auto paths = shortcutPaths();
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0], desktop);
        EXPECT_EQ(paths[1], startMenu);
    }
    {
        // Read at each call, and no fallback when unset.
        test::ScopedEnv p("USERPROFILE", "", true), a("APPDATA", "", true);
        const auto paths = shortcutPaths();
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0], bareDesktop);
        EXPECT_EQ(paths[1], bareStartMenu);
    }
}

TEST(Shortcut, HandsTheScriptToPowershellAsOneArgument) {
    test::PowershellStandIn ps;
    const std::string dir = "D:\\Jeux d\xE2\x80\x99\xC3\xA9t\xC3\xA9 [2024]\\KRV Stage Forge\\";
    const std::string target = "D:\\Jeux d\xE2\x80\x99\xC3\xA9t\xC3\xA9 [2024]\\KRV Stage Forge\\KRV Stage Forge.exe";
    shortcut(kLnk, target, dir, target);
    shortcut(kLnk, target, "C:\\b'", target);
    const auto calls = ps.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], test::PowershellStandIn::argsFor(shortcutScript(kLnk, target, dir, target)));
    EXPECT_EQ(calls[1], test::PowershellStandIn::argsFor(shortcutScript(kLnk, target, "C:\\b'", target)));
}
