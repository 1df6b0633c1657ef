#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/args.h"
#include "core/product.h"
#include "core/text.h"
#include "integration/shortcut.h"
#include "integration/stop_app.h"
#include "engine/install_folder.h"
#include "engine/journal.h"
#include "engine/staging.h"
#include "integration/registration.h"
#include "modes/uninstall.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/setup_lock.h"
#include "powershell_standin.h"
#include "test_support.h"

using namespace krv;

namespace {


const std::string kNotFound = "Aucune installation de KRV Stage Forge n'a été trouvée dans ce dossier :\r\n";

// A throwaway user: profile (with Desktop, Documents, Downloads), roaming data and temporary
// folder all inside one test folder, boxes answered by the test, pauses recorded.
class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"Desktop", "Documents", "Downloads"}) ignore(makeDirs(joinPath({profile, sub})));
        ignore(makeDirs(ctx.user.startMenu));
        for (const std::string& lnk : shortcutPaths(ctx.user)) ASSERT_TRUE(test::succeeded(writeFile(lnk, "lnk", 0644)));
        // The one-setup lock's file is the setup's own in the local application data: made here,
        // before any tree is compared.
        SetupLock lock;
        ASSERT_TRUE(test::succeeded(lock.acquire(ctx.user.localAppData)));
    }

    // A product installation: the application, a component tree and a read-only file.
    std::string makeInstallation(const std::string& dir) {
        EXPECT_TRUE(test::succeeded(makeDirs(joinPath({dir, "server", "node_modules", "dep"}))));
        EXPECT_TRUE(test::succeeded(writeFile(joinPath({dir, kAppExe}), "MZ app")));
        EXPECT_TRUE(test::succeeded(writeFile(joinPath({dir, "server", "node_modules", "dep", "index.js"}), "x", 0644)));
        EXPECT_TRUE(test::succeeded(writeFile(joinPath({dir, "server", "config.json"}), "{}", 0444)));
        return dir;
    }
    // Files of the user's own that must survive.
    void makeUserFiles(const std::string& dir) {
        EXPECT_TRUE(test::succeeded(makeDirs(joinPath({dir, "Photos"}))));
        EXPECT_TRUE(test::succeeded(writeFile(joinPath({dir, "Photos", "vacances.jpg"}), std::string("\xFF\xD8\x00\x01", 4), 0644)));
        EXPECT_TRUE(test::succeeded(writeFile(joinPath({dir, "notes é.txt"}), "à garder", 0644)));
    }

    int runUninstall(const std::vector<std::string>& args, bool silent) {
        UninstallOptions options = uninstallOptions(parseCommandLine(args));
        options.silent = silent;
        // A busy lock is given up on sooner than the product's 5 s: nobody lets go of it meanwhile.
        return uninstall(options, ctx, boxes.fn(), pauses.fn(), std::chrono::milliseconds(200));
    }

    bool shortcutsPresent() const {
        for (const std::string& lnk : shortcutPaths(ctx.user))
            if (!exists(lnk)) return false;
        return true;
    }

    // The test's context with its log outside root, and system folders of its own, so that a
    // refusal shown here is this test's folder refused.
    static RunContext contextFor(const std::string& root, const std::string& logFolder) {
        RunContext ctx = test::contextIn(root, test::processSearchPath());
        ctx.log = SetupLog(logFolder);
        ctx.systemRoot = joinPath({root, "windows"});
        ctx.oneDrive = joinPath({ctx.user.profile, "OneDrive"});
        ctx.programFiles.push_back(joinPath({root, "pf64"}));
        return ctx;
    }

    test::TempDir root;
    test::TempDir logDir;  // outside the snapshots of root
    RunContext ctx = contextFor(root.path(), logDir.path());
    const std::string profile = ctx.user.profile;
    const std::string appData = ctx.user.appData;
    const std::string temp = ctx.temp;
    test::BoxRecorder boxes;
    test::PauseRecorder pauses;
};

TEST_F(Uninstall, SilentRemovesTheInstallationAndNothingElse) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    makeUserFiles(joinPath({root.path(), "Programs", "Voisin"}));
    const auto neighbour = test::treeOf(joinPath({root.path(), "Programs", "Voisin"}));
#ifndef _WIN32
    // A link inside the installation is removed, never followed.
    ASSERT_TRUE(test::succeeded(writeFile(root / "outside.txt", "garde-moi", 0644)));
    ASSERT_EQ(0, ::symlink((root / "outside.txt").c_str(), joinPath({dir, "lien"}).c_str()));
#endif
    EXPECT_EQ(runUninstall({"-uninstall", "-FromTemp", "-dir", dir, "-silent"}, true), 0);
    EXPECT_FALSE(exists(dir));
    EXPECT_TRUE(boxes.shown.empty());
    for (const std::string& lnk : shortcutPaths(ctx.user)) EXPECT_FALSE(exists(lnk)) << lnk;
    EXPECT_EQ(neighbour, test::treeOf(joinPath({root.path(), "Programs", "Voisin"})));
#ifndef _WIN32
    std::string kept;
    EXPECT_TRUE(test::succeeded(readFile(root / "outside.txt", kept)));
    EXPECT_EQ("garde-moi", kept);
#endif
    // No pause: nothing ran, and the first removal attempt succeeded.
    EXPECT_TRUE(pauses.asked.empty());
}

TEST_F(Uninstall, ConfirmedRemovalShowsTheConfirmationThenTheDoneBox) {
    const std::string dir = makeInstallation(root / "KRV Stage Forge");
    runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, false);
    EXPECT_FALSE(exists(dir));
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ("Désinstaller KRV Stage Forge", boxes.shown[0].title);
    EXPECT_EQ("Supprimer KRV Stage Forge de ce PC ?\r\n\r\nDossier : " + dir +
                  "\r\n\r\nTes réglages (jeux, webhooks) seront supprimés eux aussi.",
              boxes.shown[0].text);
    EXPECT_EQ(52u, static_cast<unsigned>(boxes.shown[0].style));
    EXPECT_EQ("KRV Stage Forge", boxes.shown[1].title);
    EXPECT_EQ("KRV Stage Forge a été désinstallé.", boxes.shown[1].text);
    EXPECT_EQ(64u, static_cast<unsigned>(boxes.shown[1].style));
}

TEST_F(Uninstall, AnsweringNoChangesNothing) {
    const std::string dir = makeInstallation(root / "KRV Stage Forge");
    const auto before = test::treeOf(root.path());
    boxes.answer = BoxAnswer::no;
    runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, false);
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(52u, static_cast<unsigned>(boxes.shown[0].style));
    EXPECT_EQ(before, test::treeOf(root.path()));
    EXPECT_TRUE(pauses.asked.empty()) << "the product was stopped after a No";
}

// Folders that are not an installation of the product, or that hold the user's own files even
// when the application lies in them: nothing of them goes, nor the shortcuts.
// A folder link as the user's tools make one; false where the system refuses it.
bool makeFolderLink(const std::string& link, const std::string& target) {
    std::error_code ec;
    std::filesystem::create_directory_symlink(std::filesystem::u8path(target), std::filesystem::u8path(link), ec);
    return !ec && exists(joinPath({link, "."}));
}

TEST_F(Uninstall, FoldersThatAreNotAnInstallationKeepEveryFile) {
    struct Case {
        std::string name;
        std::string dir;
        bool withApp;
        std::string filesIn = "";  // where the files are put, when dir is a spelling this test cannot write through
    };
    // The profile and Documents reached through a link: the same folders by another name.
    const bool linked = makeFolderLink(root / "lien-profil", profile);
#ifndef _WIN32
    ASSERT_TRUE(linked);
#endif
    std::vector<Case> cases = {
        {"user folder without installation", root / "Jeux", false},
        {"profile folder holding the application", profile, true},
        {"Desktop holding the application", joinPath({profile, "Desktop"}), true},
        {"Documents holding the application", joinPath({profile, "Documents"}), true},
        {"Downloads holding the application", joinPath({profile, "Downloads"}), true},
        {"Pictures holding the application", joinPath({profile, "Pictures"}), true},
        {"Music holding the application", joinPath({profile, "Music"}), true},
        {"Videos holding the application", joinPath({profile, "Videos"}), true},
        {"temporary folder holding the application", temp, true},
        {"folder holding the profile", root.path(), true},
        {"folder already gone, never registered", root / "absent", false},
    };
    // The system's folders, each where this test's context puts it.
    for (const auto& [name, dir] : std::vector<std::pair<std::string, std::string>>{
             {"APPDATA", ctx.user.appData},
             {"LOCALAPPDATA", ctx.user.localAppData},
             {"LOCALAPPDATA\\Programs", ctx.user.programs},
             {"OneDrive", ctx.oneDrive},
             {"Windows folder", ctx.systemRoot}})
        cases.push_back({name + " holding the application", dir, true});
    for (const std::string& pf : ctx.programFiles)
        cases.push_back({pathBase(pf) + " (Program Files) holding the application", pf, true});
#ifdef _WIN32
    // Other spellings of the same local folder.
    const std::string documents = joinPath({profile, "Documents"});
    cases.push_back({"Documents as \\\\?\\ path", "\\\\?\\" + documents, true});
    if (documents.size() > 2 && documents[1] == ':') {
        const std::string share = "localhost\\" + documents.substr(0, 1) + "$" + documents.substr(2);
        cases.push_back({"Documents through the C$ share", "\\\\" + share, true, documents});
        cases.push_back({"Documents through the C$ share as \\\\?\\UNC\\ path", "\\\\?\\UNC\\" + share, true, documents});
    }
#endif
    if (linked) {
        cases.push_back({"Documents through a link to the profile", joinPath({root / "lien-profil", "Documents"}), true});
        cases.push_back({"link to the profile", root / "lien-profil", true});
    }
    for (const Case& c : cases) {
        for (bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ""));
            if (c.dir != root / "absent") {
                const std::string files = c.filesIn.empty() ? c.dir : c.filesIn;
                makeUserFiles(files);
                if (c.withApp) {
                    ASSERT_TRUE(test::succeeded(writeFile(joinPath({files, kAppExe}), "MZ app")));
                }
            }
            const auto before = test::treeOf(root.path());
            boxes.shown.clear();
            pauses.asked.clear();
            EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", c.dir}, silent), 2);
            EXPECT_EQ(before, test::treeOf(root.path()));
            EXPECT_TRUE(shortcutsPresent());
            EXPECT_TRUE(pauses.asked.empty()) << "the product was stopped";
            if (silent) {
                EXPECT_TRUE(boxes.shown.empty());
            } else {
                // Every case runs even after a failure, so each folder left unprotected is named.
                EXPECT_EQ(1u, boxes.shown.size());
                if (boxes.shown.size() != 1) continue;
                EXPECT_EQ(kNotFound + c.dir + "\r\n\r\nRien n'a été supprimé.", boxes.shown[0].text);
                EXPECT_EQ(48u, static_cast<unsigned>(boxes.shown[0].style));
            }
        }
    }
}

// A relative -dir, or one through a link, is stopped and removed by the folder's one real name:
// the application running from it (a real program, rewriting a beat file) is ended, the folder goes.
TEST_F(Uninstall, StopsAndRemovesTheResolvedFolder) {
    const std::string programs = root / "Programs";
    const std::string dir = joinPath({programs, "KRV Stage Forge"});
    struct Case {
        const char* name;
        std::string cwd, dirArg;
    };
    std::vector<Case> cases = {{"relative to the current folder", programs, "KRV Stage Forge"},
                               {"dot inside the folder's parent", programs, "./KRV Stage Forge/."}};
    if (makeFolderLink(root / "lien-programmes", programs))
        cases.push_back({"through a link to its parent", root.path(), joinPath({root / "lien-programmes", "KRV Stage Forge"})});
#ifdef _WIN32
    cases.push_back({"as \\\\?\\ path", root.path(), "\\\\?\\" + dir});
#endif
#ifndef _WIN32
    EXPECT_EQ(cases.size(), 3u) << "a folder link could not be made";
#endif
    std::string sleeper;
    ASSERT_TRUE(test::succeeded(readFile(test::toolPath("sleeper"), sleeper)));
    const std::string beat = logDir / "app.beat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeInstallation(dir);
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({dir, kAppExe}), sleeper, 0755)));
        ignore(removeFile(beat));
        ASSERT_TRUE(test::succeeded(startDetached(joinPath({dir, kAppExe}), {"60", beat}, logDir.path(), Show::hidden)));
        std::string count;
        for (int i = 0; i < 200 && count.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ignore(readFile(beat, count));
        }
        ASSERT_FALSE(count.empty()) << "the application did not start";
        {
            test::ScopedCwd in(c.cwd);
            EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", c.dirArg, "-silent"}, true), 0);
        }
        EXPECT_FALSE(exists(dir));
        EXPECT_TRUE(exists(programs));
        // Ended: its count stays where it stopped.
        ignore(readFile(beat, count));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::string later;
        ignore(readFile(beat, later));
        EXPECT_EQ(count, later) << "the application still runs";
    }
}

// While another setup holds the lock (from another thread: a Windows mutex lets its own thread
// in again), the removal waits, then gives up: nothing removed, status 7, a box unless silent.
TEST_F(Uninstall, AnotherSetupRunningKeepsEverything) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    // The running setup's update, under way beside the folder: not ours to undo while it runs.
    Journal journal;
    ASSERT_TRUE(test::succeeded(beginStaging(dir, journal)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({stagingPath(dir), kAppExe}), "MZ nouvelle", 0755)));
    std::promise<void> held, done;
    std::thread holder([&] {
        SetupLock lock;
        ASSERT_TRUE(test::succeeded(lock.acquire(ctx.user.localAppData)));
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "with boxes");
        boxes.shown.clear();
        const auto before = test::treeOf(root.path());
        EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, silent), 7);
        EXPECT_EQ(before, test::treeOf(root.path()));
        EXPECT_TRUE(shortcutsPresent());
        ASSERT_EQ(boxes.shown.size(), silent ? 0u : 1u);
        if (!silent) { EXPECT_EQ(boxes.shown[0].text, "Une installation de KRV Stage Forge est déjà en cours."); }
    }
    done.set_value();
    holder.join();
    // Let go: the interrupted update is undone first, then the same removal goes through.
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, true), 0);
    EXPECT_FALSE(exists(dir));
    EXPECT_FALSE(exists(stagingPath(dir)));
    EXPECT_FALSE(exists(journalPath(dir)));
}

// A switch killed half way whose undo cannot complete (another file took the place of the entry
// it moved aside): the uninstall removes what its journal explains beside the folder together
// with the installation, so that nothing is left in the way of a later install.
TEST_F(Uninstall, LeftoversOfASwitchThatCannotBeUndoneGoWithTheInstallation) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    makeUserFiles(joinPath({root.path(), "Programs", "Voisin"}));
    const auto neighbour = test::treeOf(joinPath({root.path(), "Programs", "Voisin"}));
    Journal journal;
    ASSERT_TRUE(test::succeeded(beginStaging(dir, journal)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({stagingPath(dir), kAppExe}), "MZ nouvelle", 0755)));
    struct Killed {};
    try {
        ignore(commitStaged(journal, pauses.fn(), [] { throw Killed{}; }));
    } catch (const Killed&) {
    }
    ASSERT_TRUE(exists(joinPath({previousPath(dir), kAppExe})));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({dir, kAppExe}), "MZ autre", 0755)));
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", dir, "-silent"}, true), 0);
    for (const auto& p : {dir, stagingPath(dir), previousPath(dir), journalPath(dir)}) EXPECT_FALSE(exists(p)) << p;
    EXPECT_EQ(neighbour, test::treeOf(joinPath({root.path(), "Programs", "Voisin"})));
}

// Something holds a file of the installation through the whole uninstall (a scanner, an
// editor): it ends with 8; the folder still reads as an installation (an install may mend it),
// and once the file is let go the next uninstall of that folder finishes the work.
TEST_F(Uninstall, ACutShortRemovalIsFinishedByTheNextRun) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    makeUserFiles(joinPath({root.path(), "Programs", "Voisin"}));
    const auto neighbour = test::treeOf(joinPath({root.path(), "Programs", "Voisin"}));
    const std::vector<std::string> args{"-uninstall", "-fromtemp", "-dir", dir, "-silent"};
    {
        test::UndeletableFile held(joinPath({dir, "server", "config.json"}));
        if (!held.held()) GTEST_SKIP() << "a file nobody can delete needs root here";
        EXPECT_EQ(runUninstall(args, true), 8);
    }
    EXPECT_TRUE(exists(joinPath({dir, "server", "config.json"})));
    EXPECT_FALSE(shortcutsPresent());
    for (const FolderSource source : {FolderSource::page, FolderSource::commandLine}) {
        std::optional<InstallFolder> folder;
        ASSERT_TRUE(test::succeeded(checkInstallFolder({dir, source, ""}, ctx, folder)));
        EXPECT_TRUE(folder->holdsInstallation());
    }
    EXPECT_EQ(runUninstall(args, true), 0);
    for (const auto& p : {dir, stagingPath(dir), previousPath(dir), journalPath(dir)}) EXPECT_FALSE(exists(p)) << p;
    EXPECT_EQ(neighbour, test::treeOf(joinPath({root.path(), "Programs", "Voisin"})));
}

#ifndef _WIN32
// A quiet uninstall whose copy cannot be started (a policy forbidding programs in the temporary
// folder; here the copy's file keeps no right to run) goes on by itself, as the window's does.
TEST_F(Uninstall, AQuietUninstallWhoseCopyCannotStartGoesOnItself) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({temp, "krv-desinstallation.exe"}), "", 0644)));
    EXPECT_EQ(runUninstall({"-uninstall", "-dir", dir, "-silent"}, true), 0);
    EXPECT_FALSE(exists(dir));
    EXPECT_FALSE(exists(journalPath(dir)));
}
#endif

#ifdef _WIN32
// One registration key names the last installed folder: uninstalling another installation
// leaves it to the folder it names.
TEST_F(Uninstall, TheRegistrationStaysWithTheFolderItNames) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    const std::string other = makeInstallation(joinPath({root.path(), "Jeux", "KRV Stage Forge"}));
    ASSERT_TRUE(test::succeeded(
        registerApp(ctx, other, joinPath({other, kAppExe}), joinPath({other, kUninstallerExe}), 1)));
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", dir, "-silent"}, true), 0);
    EXPECT_FALSE(exists(dir));
    EXPECT_EQ(currentDir(), other);
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", other, "-silent"}, true), 0);
    EXPECT_EQ(currentDir(), "");
}
#endif

// A Desktop kept in OneDrive: the shortcut goes from there, and the one an earlier version left
// under the profile goes too; a file of the person's beside them stays.
TEST_F(Uninstall, ShortcutsGoFromTheDesktopShownAndTheOneEarlierVersionsUsed) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    const std::string legacy = joinPath({profile, "Desktop", kShortcutFile});
    ASSERT_TRUE(test::succeeded(writeFile(legacy, "lnk", 0644)));
    ctx.user.desktop = joinPath({profile, "OneDrive", "Bureau"});
    ASSERT_TRUE(test::succeeded(makeDirs(ctx.user.desktop)));
    for (const std::string& lnk : shortcutPaths(ctx.user)) ASSERT_TRUE(test::succeeded(writeFile(lnk, "lnk", 0644)));
    const std::string mine = joinPath({ctx.user.desktop, "KRV Stage Forge - copie.lnk"});
    ASSERT_TRUE(test::succeeded(writeFile(mine, "à moi", 0644)));
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", dir, "-silent"}, true), 0);
    EXPECT_FALSE(shortcutsPresent());
    EXPECT_FALSE(exists(legacy));
    EXPECT_TRUE(exists(mine));
}

TEST_F(Uninstall, NoDirMeansTheProgramsOwnFolder) {
    // The test program's folder holds no installation: it must be left alone and named. It is
    // the build's own, hundreds of megabytes: every path and size, not every byte.
    const std::string own = pathDir(selfPath());
    const auto listing = [&] {
        std::map<std::string, int64_t> out;
        walk(own, [&](const WalkEntry& e) { out[e.path] = e.isDir ? -1 : e.size; });
        return out;
    };
    const auto before = listing();
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp"}, false), 2);
    EXPECT_EQ(before, listing());
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(kNotFound + own + "\r\n\r\nRien n'a été supprimé.", boxes.shown[0].text);
}

}  // namespace

namespace {

// The user the programs a test starts run as, through their environment: profile, roaming and
// local data, and the temporary folder (which outlives an install folder), all under root.
struct StartedUser {
    test::TempDir root;
    const std::string profile = root / "profile", temp = root / "temp", local = root / "local";
    test::ScopedEnv home{"HOME", profile}, userProfile{"USERPROFILE", profile}, roaming{"APPDATA", root / "roaming"};
    test::ScopedEnv tmpdir{"TMPDIR", temp}, tmp{"TMP", temp}, tempVar{"TEMP", temp}, localVar{"LOCALAPPDATA", local};
};

std::vector<nlohmann::json> driverLog(const std::string& temp) {
    std::string text;
    ignore(readFile(joinPath({temp, "uninstall-driver.jsonl"}), text));
    std::vector<nlohmann::json> lines;
    for (const std::string_view line : splitLines(text))
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The quiet uninstall as the registration's command starts it, or with a "-dir": the first stage
// relocates, waits for the copy and returns the copy's outcome; the copy removes the folder and
// ends after the first stage. An uninstaller that lies in an installation removes that one only.
TEST(UninstallRelocation, TheFirstStageReturnsTheCopysOutcome) {
    enum Start { installed, downloaded, notInstalled };
    struct Case {
        const char* name;
        Start from;     // where the uninstaller lies: its installation, a download folder, a folder without one
        bool dirOther;  // "-dir" names the other installation
        uint32_t want;
        bool dirGone, otherGone;
    } cases[] = {
        {"its own installation is removed", installed, false, 0, true, false},
        {"another installation named by -dir is refused", installed, true, 2, false, false},
        {"from a download folder, -dir names the folder to remove", downloaded, true, 0, false, true},
        {"a folder that is not an installation is refused", notInstalled, false, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartedUser user;
        const test::TempDir& root = user.root;
        const std::string &temp = user.temp, &local = user.local;
        ASSERT_TRUE(test::succeeded(makeDirs(temp)));
        const std::string dir = joinPath({root.path(), "Programmes", "KRV Stage Forge"});
        const std::string other = root / "autre installation";
        for (const std::string& d : {dir, other}) {
            ASSERT_TRUE(test::succeeded(makeDirs(joinPath({d, "server"}))));
            ASSERT_TRUE(test::succeeded(writeFile(joinPath({d, "server", "config.json"}), "{}", 0644)));
            if (c.from != notInstalled || d == other) { ASSERT_TRUE(test::succeeded(writeFile(joinPath({d, kAppExe}), "MZ app"))); }
        }
        std::string driver;
        ASSERT_TRUE(test::succeeded(readFile(test::toolPath("uninstall_driver"), driver)));
        const std::string uninstaller =
            c.from == downloaded ? root / "Téléchargements/KRVStageForgeSetup.exe" : joinPath({dir, kUninstallerExe});
        ASSERT_TRUE(test::succeeded(makeDirs(pathDir(uninstaller))));
        ASSERT_TRUE(test::succeeded(writeFile(uninstaller, driver, 0755)));
        const auto dirBefore = test::treeOf(dir), otherBefore = test::treeOf(other);
        const std::string removed = c.dirOther ? other : dir;
        std::vector<std::string> args = {"-uninstall", "-silent"};
        if (c.dirOther) args.insert(args.end(), {"-dir", other});

        // The second stage held back by a setup running meanwhile: the first stage waits outside.
        std::optional<SetupLock> busy(std::in_place);
        ASSERT_TRUE(test::succeeded(busy->acquire(local)));
        auto first = std::async(std::launch::async, [&] { return run(test::toolsContext(), uninstaller, args); });
        const std::string copy = joinPath({temp, "krv-desinstallation.exe"});
        // Until both stages have ended, in whichever order.
        std::vector<nlohmann::json> log;
        for (int i = 0; i < 300 && log.size() < 2 && first.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            log = driverLog(temp);
        }
        std::vector<std::string> waitingFiles;
        if (c.want == 0) {
            ASSERT_GE(log.size(), 2u) << "no second stage";
            // An installation's uninstaller waits outside it, a copy in its place for the
            // registration's command; a setup run from a download folder stays.
            EXPECT_TRUE(exists(uninstaller)) << "the uninstaller's place";
            EXPECT_TRUE(exists(joinPath({removed, "server", "config.json"}))) << "removed while another setup ran";
            ignore(listFolder(temp, waitingFiles));
            std::erase_if(waitingFiles, [](const std::string& n) { return n.rfind("krv-premiere-etape-", 0) != 0; });
            EXPECT_EQ(waitingFiles.size(), c.from == installed ? 1u : 0u);
        }
        busy.reset();
        const RunResult r = first.get();
        EXPECT_EQ(r.exitCode, c.want) << r.error.text << r.output;
        // A refusal in the installation's own uninstaller starts no copy: one stage ends.
        const long stages = c.want == 2 && c.from == installed ? 1 : 2;
        for (int i = 0; i < 300; ++i) {
            log = driverLog(temp);
            if (std::count_if(log.begin(), log.end(), [](const nlohmann::json& l) { return l.contains("end"); }) >= stages) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::erase_if(log, [](const nlohmann::json& l) { return l.contains("pause"); });
        EXPECT_EQ(exists(dir), !c.dirGone);
        EXPECT_EQ(exists(other), !c.otherGone);
        if (!c.dirGone) { EXPECT_EQ(test::treeOf(dir), dirBefore); }
        if (!c.otherGone) { EXPECT_EQ(test::treeOf(other), otherBefore); }
        if (c.from == downloaded) { EXPECT_TRUE(exists(uninstaller)); }
        if (c.want == 2 && c.from == installed) {
            // Refused before anything else: no copy was started.
            EXPECT_EQ(log.size(), 2u) << nlohmann::json(log).dump();
            EXPECT_NE(r.output.find("Erreur : "), std::string::npos) << r.output;
            continue;
        }
        ASSERT_EQ(log.size(), 4u) << nlohmann::json(log).dump();
        EXPECT_EQ(uninstaller, log[0]["self"]);
        EXPECT_EQ(copy, log[1]["self"]);
        nlohmann::json second = log[1]["args"];
        ASSERT_EQ(second.size(), 7u) << second;
        EXPECT_EQ(second[6].get<std::string>(), std::to_string(std::stoul(second[6].get<std::string>())));
        second.erase(6);
        EXPECT_EQ(nlohmann::json({"-uninstall", "-fromtemp", "-dir", c.dirOther ? other : pathDir(uninstaller), "-silent", "-parent"}),
                  second);
        EXPECT_TRUE(pathWithin(temp, log[1]["cwd"].get<std::string>()) && pathWithin(log[1]["cwd"].get<std::string>(), temp))
            << log[1]["cwd"];
        // Both ended with the status; after a removal the copy ended last, as it waited for the
        // first stage before removing its file (Linux names a removed file "… (deleted)").
        const auto ended = [&](size_t i, const std::string& self) {
            return log[i]["end"].get<std::string>().rfind(self, 0) == 0 && log[i]["status"] == c.want;
        };
        // Where the first stage waited (Windows keeps naming it by the path it was started from).
        const std::string firstEnd = waitingFiles.empty() ? uninstaller : joinPath({temp, waitingFiles[0]});
        EXPECT_TRUE(((ended(2, firstEnd) || ended(2, uninstaller)) && ended(3, copy)) || (c.want != 0 && ended(2, copy) && ended(3, uninstaller)))
            << nlohmann::json(log).dump();
        EXPECT_TRUE(exists(copy));
        if (!waitingFiles.empty()) { EXPECT_FALSE(exists(firstEnd)) << "the first stage's file stays where it waited"; }
    }
}

// A deployment script goes on as soon as the quiet uninstall returned, and may install into the
// same folder at once, while the copy still waits for the first stage to end: the copy then
// removes only what that wait explains (the first stage's own file, when it could not leave).
TEST(UninstallRelocation, WhatIsPutInTheFolderOnceTheQuietUninstallReturnedIsNotTheRemovals) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> putBack;  // files (and modes) put in the folder once the first stage returned
        bool stays;
    } cases[] = {
        {"a new installation, a read-only file in it", {{kAppExe, 0755}, {"server/config.json", 0444}, {kUninstallerExe, 0755}}, true},
        {"the uninstaller alone, as a first stage that could not leave it", {{kUninstallerExe, 0755}}, false},
    };
    std::string driver;
    ASSERT_TRUE(test::succeeded(readFile(test::toolPath("uninstall_driver"), driver)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartedUser user;
        const test::TempDir& root = user.root;
        const std::string& temp = user.temp;
        const std::string go = root / "go";
        test::ScopedEnv linger{"KRV_DRIVER_LINGER", go};
        ASSERT_TRUE(test::succeeded(makeDirs(temp)));
        const std::string dir = joinPath({root.path(), "Programmes", "KRV Stage Forge"});
        const std::string uninstaller = joinPath({dir, kUninstallerExe});
        ASSERT_TRUE(test::succeeded(makeDirs(joinPath({dir, "server"}))));
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({dir, kAppExe}), "MZ app")));
        ASSERT_TRUE(test::succeeded(writeFile(uninstaller, driver, 0755)));

        auto first = std::async(std::launch::async, [&] { return run(test::toolsContext(), uninstaller, {"-uninstall", "-silent"}); });
        const auto has = [&](const char* key, size_t n) {
            const std::vector<nlohmann::json> log = driverLog(temp);
            return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const nlohmann::json& l) { return l.contains(key); })) >= n;
        };
        for (int i = 0; i < 300 && !has("returned", 1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(has("returned", 1)) << nlohmann::json(driverLog(temp)).dump();
        EXPECT_FALSE(exists(dir)) << "the folder is still there when the quiet uninstall returned";
        for (const auto& [f, mode] : c.putBack) {
            ASSERT_TRUE(test::succeeded(makeDirs(pathDir(joinPath({dir, f})))));
            ASSERT_TRUE(test::succeeded(writeFile(joinPath({dir, f}), "nouveau " + f, mode)));
        }
        // Bytes, times and permissions.
        const auto putBack = test::treeSnapshot(dir);
        ASSERT_TRUE(test::succeeded(writeFile(go, "", 0644)));
        EXPECT_EQ(first.get().exitCode, 0u);
        for (int i = 0; i < 300 && !has("end", 2); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(has("end", 2)) << nlohmann::json(driverLog(temp)).dump();
        EXPECT_EQ(exists(dir), c.stays);
        if (c.stays) { EXPECT_EQ(test::treeSnapshot(dir), putBack); }
        EXPECT_FALSE(exists(journalPath(dir)));
    }
}

}  // namespace
