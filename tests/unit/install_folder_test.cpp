#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/product.h"
#include "engine/install_folder.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#endif

using namespace krv;

namespace {

// A throwaway machine: every folder the context names lives inside one test folder and exists.
class FolderCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.systemRoot = at("windows");
        ctx.oneDrive = joinPath({ctx.user.profile, "OneDrive"});
        // These stay empty, so when a test sees one refused, files found inside cannot be the
        // reason.
        for (const char* sub : {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos", "OneDrive"})
            mkdir(joinPath({ctx.user.profile, sub}));
        for (const std::string& d : {ctx.user.programs, ctx.systemRoot}) mkdir(d);
        for (const std::string& d : ctx.programFiles) mkdir(d);
    }

    std::string at(const std::string& name) const { return joinPath({base, name}); }
    // ASSERT_TRUE can only be used in a function returning void, which is why the helpers that
    // return a path go through mkdir and put instead of asserting themselves.
    static void mkdir(const std::string& d) { ASSERT_TRUE(test::succeeded(makeDirs(d))); }
    // Makes the parent folders first, so callers can name a file in a folder that does not exist
    // yet.
    static void put(const std::string& file, const std::string& content = "x") {
        mkdir(pathDir(file));
        ASSERT_TRUE(test::succeeded(writeFile(file, content, 0644)));
    }
    // Makes dir as needed and returns it, so a call can stand in an initializer. The server
    // subfolder also serves as a current folder from which ".." leads back to dir.
    std::string installation(const std::string& dir) {
        put(joinPath({dir, kAppExe}), "MZ app");
        put(joinPath({dir, "server", "config.json"}), "{}");
        return dir;
    }
    // The file sits one level down: dir itself directly holds nothing but a subfolder, and that
    // alone must be enough for it to count as not empty.
    std::string userFiles(const std::string& dir) {
        put(joinPath({dir, "Sauvegardes", "partie 1.sav"}), "à garder");
        return dir;
    }

    // The result lands in the member folder, which keeps its value from one call to the next
    // within a test. An empty registered stands for no registered installation.
    Error check(const std::string& text, FolderSource source, const std::string& registered = "") {
        return checkInstallFolder({text, source, registered}, ctx, folder);
    }

    // The declaration order matters: members are initialized from top to bottom, base is computed
    // from root, and ctx from base.
    test::TempDir root;
    // Compared with final names: the test folder itself may sit behind a link (/tmp on some hosts).
    const std::string base = resolvedPath(root.path());
    RunContext ctx = test::contextIn(base, "");
    std::optional<InstallFolder> folder;
};

// Runs f with the current folder set to dir, then puts it back.
void inFolder(const std::string& dir, const std::function<void()>& f) {
    // The current folder belongs to the whole process, so it has to be put back or later relative
    // texts would resolve against the wrong place.
    const auto before = std::filesystem::current_path();
    // The strings are UTF-8. u8path says so explicitly, since on Windows a path built from a plain
    // narrow string is read in another encoding. current_path throws if dir does not exist.
    std::filesystem::current_path(std::filesystem::u8path(dir));
    f();
    std::filesystem::current_path(before);
}

// Spellings of one folder that all mean it: each is accepted as its one final name.
TEST_F(FolderCheck, SpellingsGiveTheFinalName) {
    const std::string programs = ctx.user.programs;
    const std::string dir = joinPath({programs, kAppName});
    // The separator is added by hand in the rows below so that doubled separators and dot elements
    // really appear in the text under test.
    const std::string sep(1, nativePathStyle == PathStyle::windows ? '\\' : '/');
    struct Case {
        const char* name;
        std::string cwd, text;
        std::string want;
        bool holds;
    };
    // In the parent-step row, programs/x/.././name has to come out as programs/name although the
    // test never makes x. Rows with holds set get an installation in dir first, which also creates
    // the current folder that the "." and ".." rows start from.
    std::vector<Case> cases = {
        {"absolute, not made yet", "", dir, dir, false},
        {"trailing separators", "", dir + sep + sep, dir, false},
        {"dot elements and a parent step", "", joinPath({programs, "x"}) + sep + ".." + sep + "." + sep + kAppName, dir,
         false},
        {"relative to the current folder", programs, kAppName, dir, false},
        {"relative, two levels not made yet", ctx.user.localAppData, joinPath({"Programs", kAppName, "v2"}),
         joinPath({dir, "v2"}), false},
        {"dot: the current folder, an installation", dir, ".", dir, true},
        {"dot dot: the parent of the current folder", joinPath({dir, "server"}), "..", dir, true},
    };
    // With an error_code, a refused link does not throw. Windows may deny symbolic links to
    // ordinary accounts, and the row is then left out.
    std::error_code linkError;
    std::filesystem::create_directory_symlink(std::filesystem::u8path(programs), std::filesystem::u8path(at("lien")), linkError);
    // Asks for "." below the link, so the answer depends on where the link leads and not on the
    // link's own entry.
    const bool linked = isDirectory(joinPath({at("lien"), "."}));
#ifndef _WIN32
    // Elsewhere links must work; without this check the row below could disappear unnoticed.
    ASSERT_TRUE(linked);
#endif
    if (linked) cases.push_back({"through a link to its parent", "", joinPath({at("lien"), kAppName}), dir, true});
#ifdef _WIN32
    // The folder exists by the time this row runs, so its stored spelling is there to be found,
    // and that spelling is what must come back.
    cases.push_back({"other letter case", "", joinPath({programs, "krv STAGE forge"}), dir, true});
    // Windows hands out 8.3 names, in TEMP among others; Wine makes them too.
    std::wstring shortForm(32768, L'\0');
    // The call returns the length without the final null on success, 0 on failure, and the size
    // needed if the buffer is too small, hence both bounds below. It needs an existing path, which
    // SetUp provides by making programs beneath this folder.
    const DWORD n = GetShortPathNameW(toWide(ctx.user.localAppData).c_str(), shortForm.data(), DWORD(shortForm.size()));
    ASSERT_TRUE(n > 0 && n < shortForm.size());
    // Cuts off the unused rest of the buffer, which would otherwise be converted as thousands of
    // null characters.
    shortForm.resize(n);
    const std::string shortLocal = toUtf8(shortForm);
    cases.push_back({"8.3 name of an existing part", "", joinPath({shortLocal, "Programs", kAppName}), dir, true});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before inFolder, because the current folder of some rows is inside this
        // installation.
        if (c.holds) installation(dir);
        if (c.cwd.empty()) {
            ASSERT_TRUE(test::succeeded(check(c.text, FolderSource::commandLine)));
        } else {
            // A failing ASSERT_TRUE returns only from the lambda, so inFolder still restores the
            // current folder.
            inFolder(c.cwd, [&] { ASSERT_TRUE(test::succeeded(check(c.text, FolderSource::commandLine))); });
        }
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(folder->path(), c.want);
        EXPECT_EQ(folder->holdsInstallation(), c.holds);
        // The next row may expect dir not to exist. This runs after inFolder has left dir, since
        // Windows does not remove a process's current folder, and it must succeed even for rows
        // that never made dir.
        ASSERT_TRUE(test::succeeded(removeTree(dir)));
    }
}

// What the page sends must be a full path: it has no current folder the user could know.
TEST_F(FolderCheck, PageRefusesRelativeText) {
    const std::string example = joinPath({ctx.user.programs, kAppName});
    for (const std::string& text : std::vector<std::string>{"KRV", ".", "..", joinPath({"Jeux", kAppName})}) {
        SCOPED_TRACE(text);
        // From base, "." and ".." name existing folders, so the refusal comes from the text being
        // relative and not from a missing folder.
        inFolder(base, [&] {
            const Error e = check(text, FolderSource::page);
            EXPECT_EQ(e.text, "« " + text + " » n'est pas un dossier complet. Indique un dossier complet, par exemple " +
                                  example + ".");
            EXPECT_EQ(e.kind, ErrorKind::refused);
        });
        EXPECT_FALSE(folder.has_value());
    }
    // The command line accepts relative texts, but an empty one is refused there too, with a
    // sentence that has no quoted text in front.
    const Error empty = check("", FolderSource::commandLine);
    EXPECT_EQ(empty.text, "Indique un dossier complet, par exemple " + example + ".");
    EXPECT_EQ(empty.kind, ErrorKind::refused);
    // The same texts, absolute, are fine from the page.
    EXPECT_TRUE(test::succeeded(check(example, FolderSource::page)));
}

// The user's and the system's own folders, and every folder holding one, are never an install
// folder: not even when the application lies in them or the registration names them.
TEST_F(FolderCheck, ProtectedFoldersAreRefused) {
    const std::string profile = ctx.user.profile;
    struct Case {
        const char* name;
        std::string dir;
        std::string reason;  // what the sentence says after "Impossible d'installer dans « dir » : "
    };
    const std::string own = "c'est un dossier du système ou de tes fichiers personnels.";
    std::vector<Case> cases = {
        {"profile", profile, own},
        {"Desktop", ctx.user.desktop, own},
        {"temporary folder", ctx.temp, own},
        {"Windows", ctx.systemRoot, own},
        {"Program Files", ctx.programFiles[0], own},
        {"Program Files (x86)", ctx.programFiles[1], own},
        {"APPDATA", ctx.user.appData, own},
        {"LOCALAPPDATA", ctx.user.localAppData, own},
        {"LOCALAPPDATA\\Programs", ctx.user.programs, own},
        {"OneDrive", ctx.oneDrive, own},
        {"folder holding the profile", base, "il contient « " + profile + " », un dossier du système ou de tes fichiers personnels."},
    };
    for (const char* sub : {"Documents", "Downloads", "Pictures", "Music", "Videos"})
        cases.push_back({sub, joinPath({profile, sub}), own});
#ifdef _WIN32
    const std::string driveRoot = base.substr(0, 3);
#else
    const std::string driveRoot = "/";
#endif
    const std::string elsewhere = " Choisis un dossier à part, par exemple " + joinPath({ctx.user.programs, kAppName}) + ".";
    for (const Case& c : cases) {
        for (bool withApp : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withApp ? ", holding the application and registered" : ""));
            if (withApp) put(joinPath({c.dir, kAppExe}), "MZ");
            const Error e = check(c.dir, FolderSource::commandLine, withApp ? c.dir : "");
            EXPECT_EQ(e.text, "Impossible d'installer dans « " + c.dir + " » : " + c.reason + elsewhere);
            EXPECT_EQ(e.kind, ErrorKind::refused);
            EXPECT_FALSE(folder.has_value());
            if (withApp) { ASSERT_TRUE(test::succeeded(removeFile(joinPath({c.dir, kAppExe})))); }
        }
    }
    const Error rootRefused = check(driveRoot, FolderSource::page, driveRoot);
    EXPECT_EQ(rootRefused.text, "Impossible d'installer dans « " + driveRoot +
                                    " » : c'est la racine d'un lecteur. Choisis un sous-dossier, par exemple " +
                                    joinPath({driveRoot, kAppName}) + ".");
    // Below them is the user's choice.
    for (const std::string& d : {joinPath({profile, "Documents", kAppName}), joinPath({ctx.temp, kAppName})}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::succeeded(check(d, FolderSource::page)));
    }
}

// Folders the person keeps elsewhere (OneDrive, another drive) are refused as their profile
// namesakes are, and so are those namesakes; beside them and below them is the person's choice.
TEST_F(FolderCheck, MovedPersonalFoldersAreRefusedToo) {
    const std::string oneDrive = ctx.oneDrive;
    // A reference, so the new locations reach the ctx that check() passes on.
    UserFolders& u = ctx.user;
    u.desktop = joinPath({oneDrive, "Bureau"});
    u.documents = at("Mes documents");
    u.downloads = joinPath({oneDrive, "Téléchargements"});
    u.pictures = joinPath({oneDrive, "Images"});
    u.music = joinPath({oneDrive, "Musique"});
    u.videos = joinPath({oneDrive, "Vidéos"});
    const std::string own = "c'est un dossier du système ou de tes fichiers personnels.";
    const std::string elsewhere = " Choisis un dossier à part, par exemple " + joinPath({u.programs, kAppName}) + ".";
    std::vector<std::pair<std::string, std::string>> refused = {
        {"Desktop in OneDrive", u.desktop}, {"Documents on another folder", u.documents},
        {"Downloads in OneDrive", u.downloads}, {"Pictures in OneDrive", u.pictures},
        {"Music in OneDrive", u.music}, {"Videos in OneDrive", u.videos},
    };
    for (const char* sub : {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos"})
        refused.push_back({std::string("profile's ") + sub, joinPath({u.profile, sub})});
    for (const auto& [name, dir] : refused) {
        SCOPED_TRACE(name);
        // Makes the moved folders, which SetUp knows nothing about. They are empty, so only their
        // role can explain the refusal.
        mkdir(dir);
        EXPECT_EQ(check(dir, FolderSource::page).text, "Impossible d'installer dans « " + dir + " » : " + own + elsewhere);
    }
    for (const std::string& d : {joinPath({oneDrive, "Jeux", kAppName}), joinPath({u.documents, kAppName})}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(test::succeeded(check(d, FolderSource::page)));
    }
}

// The work folder is emptied by every run: an installation inside it would go with it.
TEST_F(FolderCheck, WorkFolderIsRefused) {
    const std::string work = joinPath({ctx.temp, kWorkFolderName});
    // Neither folder is made here, so the path alone must decide. The folder kAppName directly
    // under ctx.temp is accepted in ProtectedFoldersAreRefused; the refusal begins at the work
    // folder.
    for (const std::string& d : {work, joinPath({work, kAppName})}) {
        SCOPED_TRACE(d);
        const Error e = check(d, FolderSource::commandLine);
        EXPECT_EQ(e.text, "Impossible d'installer dans « " + d +
                              " » : il se trouve dans le dossier de travail de l'installation, vidé à chaque installation."
                              " Choisis un dossier à part, par exemple " +
                              joinPath({ctx.user.programs, kAppName}) + ".");
        EXPECT_EQ(e.kind, ErrorKind::refused);
    }
}

// An existing folder is taken only when it is empty or holds an installation: a later uninstall
// removes the whole folder, and the user's own files must not be in it.
TEST_F(FolderCheck, OnlyEmptyFoldersOrInstallations) {
    const std::string programs = ctx.user.programs;
    const std::string app = joinPath({programs, kAppName});
    const std::string sep(1, nativePathStyle == PathStyle::windows ? '\\' : '/');
    installation(app);
    // Holds user files but no application, so only the registration can make it acceptable.
    const std::string registered = userFiles(at("enregistré"));
    const std::string jeux = userFiles(at("Jeux"));
    // Its path begins with the full text of app's path, so a comparison by bare text prefix would
    // mistake it for the installation or something inside it.
    const std::string beta = userFiles(joinPath({programs, std::string(kAppName) + " Beta"}));
    const std::string hidden = at("caché");
    put(joinPath({hidden, ".config"}));
    const std::string empty = at("vide");
    mkdir(empty);
    const std::string file = at("fichier");
    put(file);
    struct Case {
        const char* name;
        std::string dir, registered;
        bool accepted, holds;
    };
    // Accepted rows come first, so folder still holds a value when the first refused row runs;
    // finding it empty afterwards shows that a refusal clears the earlier result.
    const std::vector<Case> cases = {
        {"installation", app, "", true, true},
        {"installation, another one registered", app, registered, true, true},
        {"registered folder, application gone, user files in it", registered, registered, true, true},
        {"registered folder, registration with a trailing separator", registered, registered + sep, true, true},
#ifdef _WIN32
        {"registered folder, registration in other letter case", registered, at("ENREGISTRé"), true, true},
#endif
        {"empty folder", empty, "", true, false},
        {"user folder", jeux, "", false, false},
        {"user folder, another one registered", jeux, registered, false, false},
        {"sibling of the installation", beta, app, false, false},
        {"only a hidden file", hidden, "", false, false},
        {"user folder, registered by a relative text", jeux, "Jeux", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error e;
        // With base as the current folder, the relative registration "Jeux" would lead exactly to
        // jeux if it were resolved. The last row requires that it is not, and that the folder
        // stays refused.
        inFolder(base, [&] { e = check(c.dir, FolderSource::commandLine, c.registered); });
        if (c.accepted) {
            ASSERT_TRUE(test::succeeded(e));
            EXPECT_EQ(folder->path(), c.dir);
            EXPECT_EQ(folder->holdsInstallation(), c.holds);
        } else {
            // The suggestion here is a subfolder of the refused folder itself, not the usual place
            // under programs.
            EXPECT_EQ(e.text, "Impossible d'installer dans « " + c.dir +
                                  " » : ce dossier contient déjà des fichiers qui ne sont pas une installation de KRV "
                                  "Stage Forge. Choisis un dossier vide, par exemple " +
                                  joinPath({c.dir, kAppName}) + ".");
            EXPECT_EQ(e.kind, ErrorKind::refused);
            EXPECT_FALSE(folder.has_value());
        }
    }
    // An existing file gets its own reason, ahead of any question about contents.
    const Error e = check(file, FolderSource::page);
    EXPECT_EQ(e.text, "Impossible d'installer dans « " + file + " » : c'est un fichier, pas un dossier. Choisis un dossier à part, par exemple " +
                          joinPath({programs, kAppName}) + ".");
}

}  // namespace
