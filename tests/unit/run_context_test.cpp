#include <gtest/gtest.h>

#include <map>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/run_context.h"
#include "test_support.h"

using namespace krv;

#ifndef _WIN32
namespace {

// What print_context reports when started with exactly these variables (env -i).
std::multimap<std::string, std::string> contextOf(const std::vector<std::string>& vars) {
    test::TempDir t;
    const RunContext ctx = test::contextIn(t.path(), test::processSearchPath());
    std::vector<std::string> args{"-i"};
    args.insert(args.end(), vars.begin(), vars.end());
    args.push_back(test::toolPath("print_context"));
    const RunResult r = run(ctx, "env", args);
    EXPECT_TRUE(test::succeeded(r.error)) << r.output;
    std::multimap<std::string, std::string> out;
    size_t start = 0;
    for (size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = r.output.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

std::string one(const std::multimap<std::string, std::string>& m, const std::string& key) {
    const auto it = m.find(key);
    return it == m.end() ? "<absent>" : it->second;
}

}  // namespace

// Read once from the environment: every folder absolute, or a refusal worded for the user;
// never a folder relative to wherever the setup was started.
TEST(RunContext, FoldersFromTheEnvironmentOrARefusal) {
    const struct {
        const char* name;
        std::vector<std::string> vars;
        std::map<std::string, std::string> want;
    } cases[] = {
        {"Windows variables win",
         {"USERPROFILE=/u/zo\xC3\xA9", "HOME=/h", "APPDATA=/u/roam", "LOCALAPPDATA=/u/loc/", "TMPDIR=/t/", "PATH=/b"},
         {{"profile", "/u/zo\xC3\xA9"}, {"desktop", "/u/zo\xC3\xA9/Desktop"},
          {"startMenu", "/u/roam/Microsoft/Windows/Start Menu/Programs"}, {"localAppData", "/u/loc"},
          {"programs", "/u/loc/Programs"}, {"temp", "/t"}, {"searchPath", "/b"}}},
        {"HOME alone", {"HOME=/h", "TMPDIR=/t"},
         {{"profile", "/h"}, {"appData", "/h/.config"}, {"programs", "/h/.local/share/Programs"}}},
        {"relative profile falls back", {"USERPROFILE=rel", "HOME=/h", "TMPDIR=/t"}, {{"profile", "/h"}}},
        {"no profile", {"TMPDIR=/t"},
         {{"error", "Dossier du profil introuvable : HOME ne donne pas un chemin complet."}}},
        {"relative profile only", {"HOME=maison", "TMPDIR=/t"},
         {{"error", "Dossier du profil introuvable : HOME ne donne pas un chemin complet."}}},
        {"relative temporary folder", {"HOME=/h", "TMPDIR=relatif"},
         {{"error", "Dossier temporaire introuvable : impossible de préparer le téléchargement."}}},
        {"relative Program Files skipped", {"HOME=/h", "TMPDIR=/t", "ProgramFiles=pf", "ProgramFiles(x86)=/pf86"},
         {{"programFiles", "/pf86"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = contextOf(c.vars);
        for (const auto& [key, value] : c.want) EXPECT_EQ(one(got, key), value) << key;
        if (!c.want.count("error")) { EXPECT_EQ(one(got, "error"), "<absent>"); }
    }
}

// The XDG user folders are where the person sees them; the file is a shell fragment, so only the
// shapes xdg-user-dirs writes are taken, and anything that a shell would expand otherwise is
// ignored for the profile's own name.
TEST(RunContext, XdgUserFoldersWhereTheyAreTrusted) {
    test::TempDir t;
    const std::string home = t / "maison d'Amélie";
    const std::string config = t / "réglages";
    const auto at = [&](const std::string& rel) { return joinPath({home, rel}); };
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> vars;
        std::map<std::string, std::string> want;
    } cases[] = {
        {"as xdg-user-dirs writes them",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Documents/Perso\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\r\n"
         "XDG_PICTURES_DIR=\"$HOME/Images\"\nXDG_MUSIC_DIR=\"/srv/musique\"\n  XDG_VIDEOS_DIR=\"$HOME/Vidéos/\"\n",
         {},
         {{"desktop", at("Bureau")}, {"documents", at("Documents/Perso")}, {"downloads", at("Téléchargements")},
          {"pictures", at("Images")}, {"music", "/srv/musique"}, {"videos", at("Vidéos")},
          {"startMenu", at(".config/Microsoft/Windows/Start Menu/Programs")}}},
        {"escapes kept as the letters they stand for",
         "XDG_DESKTOP_DIR=\"$HOME/Bureau \\\"live\\\" \\$5 \\`x\\` \\\\ fin\"\n", {},
         {{"desktop", at("Bureau \"live\" $5 `x` \\ fin")}}},
        {"the last assignment stands", "XDG_DESKTOP_DIR=\"$HOME/Un\"\nXDG_DESKTOP_DIR=\"$HOME/Deux\"\n", {},
         {{"desktop", at("Deux")}}},
        {"XDG_CONFIG_HOME read, not ~/.config", "", {"XDG_CONFIG_HOME=" + config},
         {{"desktop", "/srv/bureau"}, {"documents", at("Documents")}}},
        {"relative XDG_CONFIG_HOME ignored", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", {"XDG_CONFIG_HOME=réglages"},
         {{"desktop", at("Bureau")}}},
        {"anything else falls back to the profile's names",
         "XDG_DESKTOP_DIR=\"Bureau\"\n"                  // relative
         "XDG_DOCUMENTS_DIR=$HOME/Docs\n"                 // unquoted
         "XDG_DOWNLOAD_DIR=\"$(rm -rf ~)/x\"\n"          // command substitution
         "XDG_PICTURES_DIR=\"$HOME/$AUTRE\"\n"           // another variable
         "XDG_MUSIC_DIR=\"$HOMEX/Musique\"\n"            // not $HOME
         "XDG_VIDEOS_DIR=\"$HOME/Vidéos\" ; rm -rf ~\n"  // more after the value
         "XDG_VIDEOS_DIR=\"$HOME/Films\n"                // no closing quote
         "#XDG_VIDEOS_DIR=\"$HOME/Commentée\"\n"
         "XDG_PICTURES_DIR=\"`id`\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/\"\n",                 // turned off: the home folder itself
         {},
         {{"desktop", at("Desktop")}, {"documents", at("Documents")}, {"downloads", at("Downloads")},
          {"pictures", at("Pictures")}, {"music", at("Music")}, {"videos", at("Videos")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::succeeded(makeDirs(joinPath({home, ".config"}))));
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({home, ".config", "user-dirs.dirs"}), c.file, 0644)));
        ASSERT_TRUE(test::succeeded(makeDirs(config)));
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({config, "user-dirs.dirs"}), "XDG_DESKTOP_DIR=\"/srv/bureau\"\n", 0644)));
        std::vector<std::string> vars{"HOME=" + home, "TMPDIR=/t"};
        vars.insert(vars.end(), c.vars.begin(), c.vars.end());
        const auto got = contextOf(vars);
        for (const auto& [key, value] : c.want) EXPECT_EQ(one(got, key), value) << key;
    }
}
#endif

#ifdef _WIN32
// The user's shell folders moved as OneDrive or a company policy moves them, through the real
// reg.exe and the shell's known-folder query (Wine's reads them as Windows does): each is the
// folder the context names. A folder the shell gives back relative or empty (Wine does, as it
// reads them) is not taken.
TEST(RunContext, ShellFoldersWhereverTheyWereMoved) {
    const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const auto set = [&](const std::string& name, const std::string& value) {
        return run(test::toolsContext(), "reg", {"add", key, "/v", name, "/t", "REG_EXPAND_SZ", "/d", value, "/f"}).error;
    };
    RunContext c;
    ASSERT_TRUE(test::succeeded(readRunContext(c, SetupLog())));
    const std::string profile = c.user.profile;
    const std::string oneDrive = profile + "\\OneDrive - Soci\xC3\xA9t\xC3\xA9 & Cie";
    const struct {
        const char* value;      // its name among the shell folders
        const char* usual;      // put back after the case
        std::string UserFolders::*field;
        std::string moved;
        std::string want;
    } cases[] = {
        {"Desktop", "%USERPROFILE%\\Desktop", &UserFolders::desktop, oneDrive + "\\Bureau", oneDrive + "\\Bureau"},
        {"Personal", "%USERPROFILE%\\Documents", &UserFolders::documents, "C:\\Partag\xC3\xA9\\Documents d\xE2\x80\x99\xC3\x89lodie",
         "C:\\Partag\xC3\xA9\\Documents d\xE2\x80\x99\xC3\x89lodie"},
        {"{374DE290-123F-4565-9164-39C4925E467B}", "%USERPROFILE%\\Downloads", &UserFolders::downloads,
         oneDrive + "\\T\xC3\xA9l\xC3\xA9" "chargements", oneDrive + "\\T\xC3\xA9l\xC3\xA9" "chargements"},
        {"My Pictures", "%USERPROFILE%\\Pictures", &UserFolders::pictures, oneDrive + "\\Images\\", oneDrive + "\\Images"},
        {"My Music", "%USERPROFILE%\\Music", &UserFolders::music, oneDrive + "\\Musique", oneDrive + "\\Musique"},
        // Wine's name for it; Windows' own is "My Video".
        {"My Videos", "%USERPROFILE%\\Videos", &UserFolders::videos, oneDrive + "\\Vid\xC3\xA9os", oneDrive + "\\Vid\xC3\xA9os"},
        {"Programs", "%USERPROFILE%\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs", &UserFolders::startMenu,
         "\\\\serveur\\profils$\\zo\xC3\xA9\\Menu D\xC3\xA9marrer", "\\\\serveur\\profils$\\zo\xC3\xA9\\Menu D\xC3\xA9marrer"},
        {"Desktop", "%USERPROFILE%\\Desktop", &UserFolders::desktop, "Bureau", profile + "\\Desktop"},
        {"Personal", "%USERPROFILE%\\Documents", &UserFolders::documents, "", profile + "\\Documents"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.value) + " = " + k.moved);
        ASSERT_TRUE(test::succeeded(set(k.value, k.moved)));
        RunContext moved;
        const Error e = readRunContext(moved, SetupLog());
        ASSERT_TRUE(test::succeeded(set(k.value, k.usual)));
        ASSERT_TRUE(test::succeeded(e));
        EXPECT_EQ(moved.user.*k.field, k.want);
    }
    RunContext after;
    ASSERT_TRUE(test::succeeded(readRunContext(after, SetupLog())));
    EXPECT_EQ(after.user.desktop, profile + "\\Desktop");
    EXPECT_EQ(after.user.startMenu, c.user.startMenu);
}
#endif

// A context's search path is the only one a bare name is looked up in: the process's own PATH
// plays no part, so a test (or a run) sees exactly the programs its context names.
TEST(RunContext, BareNamesFollowTheContextsSearchPath) {
    test::TempDir t, bin;
    const std::string tool = test::toolPath("print_args");
    std::string bytes;
    ASSERT_TRUE(test::succeeded(readFile(tool, bytes)));
#ifdef _WIN32
    const char* name = "krv-only-here.exe";
#else
    const char* name = "krv-only-here";
#endif
    ASSERT_TRUE(test::succeeded(writeFile(bin / name, bytes, 0755)));
    EXPECT_EQ(findCommand(test::contextIn(t.path(), test::processSearchPath()), "krv-only-here"), "");
    const RunContext ctx = test::contextIn(t.path(), bin.path());
    EXPECT_EQ(findCommand(ctx, "krv-only-here"), bin / name);
    EXPECT_TRUE(test::succeeded(run(ctx, "krv-only-here", {"exit", "0"}).error));
}
