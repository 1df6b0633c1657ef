#include <gtest/gtest.h>

#include <map>

#include "platform/fs.h"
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
        if (!c.want.count("error")) EXPECT_EQ(one(got, "error"), "<absent>");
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
