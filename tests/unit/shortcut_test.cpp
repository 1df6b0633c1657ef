/*
 * Checks the PowerShell script that creates a shortcut, without creating one. The script is read
 * back into its code and its quoted texts, then into a map of what it asks of WScript.Shell, and
 * that map is compared with the values put in. One test does this for folder names that are hard
 * to quote, another for the arguments that a substitute PowerShell on the search path received.
 * The shortcut's locations are checked apart, with each platform's own paths.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/product.h"
#include "platform/path.h"
#include "powershell_read.h"
#include "powershell_standin.h"
#include "test_support.h"
#include "integration/shortcut.h"

using namespace krv;

namespace {

const std::string kLnk = "C:\\Users\\Zo\xC3\xA9\\Desktop\\KRV Stage Forge.lnk";

// What the shortcut script asks of WScript.Shell, as PowerShell runs it: the shortcut's path, then
// each property it sets, by name; "saved" when it ends by saving.
std::map<std::string, std::string> shortcutAsked(const std::string& script) {
    // psRead splits the script in two: code, where each quoted text is a #, and texts, those
    // values in order. A text that broke out of its quotes would therefore show up in code.
    const test::PsRead r = test::psRead(script);
    std::map<std::string, std::string> asked;
    size_t text = 0;
    std::string_view code = r.code;
    const std::string_view create = "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(#); ";
    // A script that starts in another way comes back whole under "code", so the failed comparison
    // prints it.
    if (code.rfind(create, 0) != 0 || r.texts.empty()) return {{"code", r.code}};
    asked["lnk"] = r.texts[text++];
    code.remove_prefix(create.size());
    while (code.rfind("$s.", 0) == 0 && code.find(" = #; ") != std::string_view::npos && text < r.texts.size()) {
        const size_t eq = code.find(" = #; ");
        // For "$s.TargetPath = #; " eq is 13: the name is the 10 characters from 3, and eq + 6 =
        // 19 drops the whole assignment.
        asked[std::string(code.substr(3, eq - 3))] = r.texts[text++];
        code.remove_prefix(eq + 6);
    }
    // Saving must be the last thing left and each text must have been used; anything else lands
    // under "code left", a key no expected map has.
    if (code == "$s.Save()" && text == r.texts.size()) asked["saved"] = "yes";
    else asked["code left"] = std::string(code);
    return asked;
}

const std::string kDescription = "KRV Stage Forge \xE2\x80\x94 jeux interactifs pour le live";

}  // namespace

// Whatever the folder holds (quotes of every kind, brackets, PowerShell's own signs), the script
// makes PowerShell write exactly these texts into the shortcut and run nothing else.
TEST(ShortcutScript, PowershellReadsBackEveryText) {
    // PowerShell also takes the typographic single quotes U+2018 to U+201B as string delimiters,
    // so a folder name holding one can end the text just as an apostrophe does.
    struct Case {
        const char* name;
        const char* dir;
    } cases[] = {
        {"plain", "C:\\Apps\\KRV Stage Forge"},
        {"apostrophe", "D:\\Jeux d'hiver\\KRV Stage Forge"},
        {"typographic apostrophe", "D:\\Jeux d\xE2\x80\x99hiver"},
        {"every single quote", "D:\\'\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B''"},
        {"quote then code", "D:\\x'; Remove-Item C:\\ -Recurse; '"},
        {"brackets", "D:\\Jeux [2024]\\KRV"},
        {"backtick and dollar", "D:\\a`b$c $(calc)"},
        {"accent", "C:\\Users\\Zo\xC3\xA9\\KRV"},
        {"trailing separator", "C:\\Apps\\KRV Stage Forge\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Windows style is asked for by name, so the expected paths have backslashes on every
        // platform the test runs on.
        const std::string target = joinPath({c.dir, kAppExe}, PathStyle::windows);
        const std::string icon = joinPath({c.dir, "icone.ico"}, PathStyle::windows);
        const std::map<std::string, std::string> want = {
            {"lnk", kLnk},         {"TargetPath", target},          {"WorkingDirectory", c.dir},
            {"IconLocation", icon}, {"Description", kDescription}, {"saved", "yes"},
        };
        // Whole maps are compared: a property too many fails as surely as a missing or altered
        // one.
        EXPECT_EQ(shortcutAsked(shortcutScript(kLnk, target, c.dir, icon)), want);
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
    // The order counts: desktop first, then the start menu.
    EXPECT_EQ(shortcutPaths(user), (std::vector<std::string>{desktop, startMenu}));
}

TEST(Shortcut, HandsTheScriptToPowershellAsOneArgument) {
    test::PowershellStandIn ps;
    test::TempDir t;
    const RunContext ctx = test::contextIn(t.path(), ps.searchPath());
    const std::string dir = "D:\\Jeux d\xE2\x80\x99\xC3\xA9t\xC3\xA9 [2024]\\KRV Stage Forge\\";
    const std::string target = "D:\\Jeux d\xE2\x80\x99\xC3\xA9t\xC3\xA9 [2024]\\KRV Stage Forge\\KRV Stage Forge.exe";
    EXPECT_TRUE(test::succeeded(shortcut(ctx, kLnk, target, dir, target)));
    // This folder ends in an apostrophe, right against the closing quote of its text.
    EXPECT_TRUE(test::succeeded(shortcut(ctx, kLnk, target, "C:\\b'", target)));
    const auto calls = ps.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // Without this, size() - 2 would wrap round for a call with fewer than two arguments.
        ASSERT_GE(calls[i].size(), 2u);
        EXPECT_EQ(calls[i][calls[i].size() - 2], "-Command");
        // The whole script must be the last argument: had it been split at its spaces, this piece
        // alone would not read back as a saved shortcut.
        const auto asked = shortcutAsked(calls[i].back());
        EXPECT_EQ(asked.count("saved"), 1u);
        EXPECT_EQ(asked.at("lnk"), kLnk);
        EXPECT_EQ(asked.at("TargetPath"), target);
        EXPECT_EQ(asked.at("WorkingDirectory"), i == 0 ? dir : "C:\\b'");
    }
}
