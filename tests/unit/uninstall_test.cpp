#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/args.h"
#include "core/product.h"
#include "core/text.h"
#include "integration/shortcut.h"
#include "integration/stop_app.h"
#include "modes/uninstall.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/setup_lock.h"
#include "powershell_standin.h"
#include "test_support.h"

using namespace krv;

namespace {

struct Box {
    std::string title, text;
    unsigned flags;
};


// Everything below root: path -> content ("<dir>" for folders), to compare byte for byte.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    walk(root, [&](const WalkEntry& e) {
        // The one-setup lock is the setup's own file in the temporary folder, as its log is.
        if (pathBase(e.path) == "krv-stage-forge-setup.lock") return;
        std::string content = "<dir>";
        if (!e.isDir) ignore(readFile(e.path, content));
        out[e.path] = content;
    });
    return out;
}

const std::string kNotFound = "Aucune installation de KRV Stage Forge n'a été trouvée dans ce dossier :\r\n";

// A throwaway user: profile (with Desktop, Documents, Downloads), roaming data and temporary
// folder all inside one test folder, boxes answered by the test, pauses recorded.
class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        pauses.clear();
        for (const char* sub : {"Desktop", "Documents", "Downloads"}) ignore(makeDirs(joinPath({profile, sub})));
        ignore(makeDirs(temp));
        ignore(makeDirs(joinPath({appData, "Microsoft", "Windows", "Start Menu", "Programs"})));
        for (const std::string& lnk : shortcutPaths()) ASSERT_TRUE(test::succeeded(writeFile(lnk, "lnk", 0644)));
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
        return uninstall(
            options, SetupLog(logDir.path(), kLogLimit),
            [this](const std::string& title, const std::string& text, unsigned flags) {
                boxes.push_back({title, text, flags});
                return answer;
            },
            [this](std::chrono::milliseconds ms) { pauses.push_back(static_cast<int>(ms.count())); });
    }

    bool shortcutsPresent() const {
        for (const std::string& lnk : shortcutPaths())
            if (!exists(lnk)) return false;
        return true;
    }

    test::TempDir root;
    test::TempDir logDir;  // outside the snapshots of root
    const std::string profile = root / "profile";
    const std::string appData = root / "roaming";
    const std::string temp = root / "temp";
    test::ScopedEnv home{"HOME", profile}, userProfile{"USERPROFILE", profile}, roaming{"APPDATA", appData};
    test::ScopedEnv tmpdir{"TMPDIR", temp}, tmp{"TMP", temp}, tempVar{"TEMP", temp};
    std::vector<Box> boxes;
    std::vector<int> pauses;
    int answer = kIdYes;
};

TEST_F(Uninstall, SilentRemovesTheInstallationAndNothingElse) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    makeUserFiles(joinPath({root.path(), "Programs", "Voisin"}));
    const auto neighbour = snapshot(joinPath({root.path(), "Programs", "Voisin"}));
#ifndef _WIN32
    // A link inside the installation is removed, never followed.
    ASSERT_TRUE(test::succeeded(writeFile(root / "outside.txt", "garde-moi", 0644)));
    ASSERT_EQ(0, ::symlink((root / "outside.txt").c_str(), joinPath({dir, "lien"}).c_str()));
#endif
    EXPECT_EQ(runUninstall({"-uninstall", "-FromTemp", "-dir", dir, "-silent"}, true), 0);
    EXPECT_FALSE(exists(dir));
    EXPECT_TRUE(boxes.empty());
    for (const std::string& lnk : shortcutPaths()) EXPECT_FALSE(exists(lnk)) << lnk;
    EXPECT_EQ(neighbour, snapshot(joinPath({root.path(), "Programs", "Voisin"})));
#ifndef _WIN32
    std::string kept;
    EXPECT_TRUE(test::succeeded(readFile(root / "outside.txt", kept)));
    EXPECT_EQ("garde-moi", kept);
#endif
    // Only stopApp's pause: the first removal attempt succeeded.
    EXPECT_EQ(std::vector<int>{700}, pauses);
}

TEST_F(Uninstall, ConfirmedRemovalShowsTheConfirmationThenTheDoneBox) {
    const std::string dir = makeInstallation(root / "KRV Stage Forge");
    runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, false);
    EXPECT_FALSE(exists(dir));
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("Désinstaller KRV Stage Forge", boxes[0].title);
    EXPECT_EQ("Supprimer KRV Stage Forge de ce PC ?\r\n\r\nDossier : " + dir +
                  "\r\n\r\nTes réglages (jeux, webhooks) seront supprimés eux aussi.",
              boxes[0].text);
    EXPECT_EQ(52u, boxes[0].flags);
    EXPECT_EQ("KRV Stage Forge", boxes[1].title);
    EXPECT_EQ("KRV Stage Forge a été désinstallé.", boxes[1].text);
    EXPECT_EQ(64u, boxes[1].flags);
}

TEST_F(Uninstall, AnsweringNoChangesNothing) {
    const std::string dir = makeInstallation(root / "KRV Stage Forge");
    const auto before = snapshot(root.path());
    answer = 7;
    runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, false);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(52u, boxes[0].flags);
    EXPECT_EQ(before, snapshot(root.path()));
    EXPECT_TRUE(pauses.empty()) << "the product was stopped after a No";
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
        const char* name;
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
        {"temporary folder holding the application", temp, true},
        {"folder holding the profile", root.path(), true},
        {"folder already gone, never registered", root / "absent", false},
    };
#ifdef _WIN32
    // Other spellings of the same local folder.
    const std::string documents = joinPath({profile, "Documents"});
    cases.push_back({"Documents as \\\\?\\ path", "\\\\?\\" + documents, true});
    if (documents.size() > 2 && documents[1] == ':')
        cases.push_back({"Documents through the C$ share",
                         "\\\\localhost\\" + documents.substr(0, 1) + "$" + documents.substr(2), true, documents});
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
            const auto before = snapshot(root.path());
            boxes.clear();
            pauses.clear();
            EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", c.dir}, silent), 2);
            EXPECT_EQ(before, snapshot(root.path()));
            EXPECT_TRUE(shortcutsPresent());
            EXPECT_TRUE(pauses.empty()) << "the product was stopped";
            if (silent) {
                EXPECT_TRUE(boxes.empty());
            } else {
                ASSERT_EQ(1u, boxes.size());
                EXPECT_EQ(kNotFound + c.dir + "\r\n\r\nRien n'a été supprimé.", boxes[0].text);
                EXPECT_EQ(48u, boxes[0].flags);
            }
        }
    }
}

// A relative -dir, or one through a link, is stopped and removed by the folder's one real name:
// a stop pattern built from "." would match the command line of every node.exe.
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
#ifndef _WIN32
    EXPECT_EQ(cases.size(), 3u) << "a folder link could not be made";
#endif
    const auto cwd = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeInstallation(dir);
        const std::string real = resolvedPath(dir);
        test::PowershellStandIn ps;
        std::filesystem::current_path(std::filesystem::u8path(c.cwd));
        runUninstall({"-uninstall", "-fromtemp", "-dir", c.dirArg, "-silent"}, true);
        std::filesystem::current_path(cwd);
        const auto calls = ps.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], test::PowershellStandIn::argsFor(stopScript(real)));
        EXPECT_FALSE(exists(dir));
        EXPECT_TRUE(exists(programs));
    }
}

// While another setup holds the lock (from another thread: a Windows mutex lets its own thread
// in again), the removal waits, then gives up: nothing removed, status 7, a box unless silent.
TEST_F(Uninstall, AnotherSetupRunningKeepsEverything) {
    const std::string dir = makeInstallation(joinPath({root.path(), "Programs", "KRV Stage Forge"}));
    std::promise<void> held, done;
    std::thread holder([&] {
        SetupLock lock;
        ASSERT_TRUE(test::succeeded(lock.acquire(temp)));
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "with boxes");
        boxes.clear();
        const auto before = snapshot(root.path());
        EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, silent), 7);
        EXPECT_EQ(before, snapshot(root.path()));
        EXPECT_TRUE(shortcutsPresent());
        ASSERT_EQ(boxes.size(), silent ? 0u : 1u);
        if (!silent) EXPECT_EQ(boxes[0].text, "Une installation de KRV Stage Forge est déjà en cours.");
    }
    done.set_value();
    holder.join();
    // Let go: the same removal now goes through.
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp", "-dir", dir}, true), 0);
    EXPECT_FALSE(exists(dir));
}

TEST_F(Uninstall, NoDirMeansTheProgramsOwnFolder) {
    // The test program's folder holds no installation: it must be left alone and named.
    const std::string own = pathDir(selfPath());
    const auto before = snapshot(own);
    EXPECT_EQ(runUninstall({"-uninstall", "-fromtemp"}, false), 2);
    EXPECT_EQ(before, snapshot(own));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(kNotFound + own + "\r\n\r\nRien n'a été supprimé.", boxes[0].text);
}

TEST(InstallFolder, RecognisedOnlyWhenItIsOursAndNotTheUsers) {
    test::TempDir root;
    const std::string profile = root / "profile";
    test::ScopedEnv home{"HOME", profile}, userProfile{"USERPROFILE", profile};
    const std::string app = joinPath({root.path(), "apps", "KRV Stage Forge"});
    ASSERT_TRUE(test::succeeded(makeDirs(app)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({app, kAppExe}), "MZ")));
    const std::string registered = root / "registered";
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({profile, "Desktop"}))));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({profile, "Desktop", kAppExe}), "MZ")));
#ifdef _WIN32
    const std::string driveRoot = "C:\\";
    const std::string registeredOtherCase = root / "REGISTERED\\";
#else
    const std::string driveRoot = "/";
    const std::string registeredOtherCase = root / "registered/./";
#endif
    struct Case {
        const char* name;
        std::string dir, registered;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"holds the application", app, "", true},
        {"registered folder, application gone", registered, registered, true},
        {"registered folder written differently", registeredOtherCase, registered, true},
        {"another folder than the registered one", root / "other", registered, false},
        {"neither registered nor holding the application", root / "apps", "", false},
        {"drive root even when registered", driveRoot, driveRoot, false},
        {"profile even when registered", profile, profile, false},
        {"Desktop holding the application", joinPath({profile, "Desktop"}), "", false},
        {"parent of the profile, registered", root.path(), root.path(), false},
        {"empty folder text", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, isInstallFolder(c.dir, c.registered));
    }
}

}  // namespace

namespace {

std::vector<nlohmann::json> driverLog(const std::string& temp) {
    std::string text;
    ignore(readFile(joinPath({temp, "uninstall-driver.jsonl"}), text));
    std::vector<nlohmann::json> lines;
    for (const std::string_view line : splitLines(text))
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The uninstaller copy, started as the registration's quiet uninstall command does (plus a
// "-dir" of its own, which is not passed on): it relocates, waits for the copy, and returns the
// copy's outcome; the copy removes the installation it came from, then ends after it.
TEST(UninstallRelocation, TheFirstStageReturnsTheCopysOutcome) {
    struct Case {
        const char* name;
        bool installation;  // the uninstaller's folder holds the application
        uint32_t want;
    } cases[] = {
        {"an installation is removed", true, 0},
        {"a folder that is not an installation is refused", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        const std::string profile = root / "profile", temp = root / "temp";
        test::ScopedEnv home{"HOME", profile}, userProfile{"USERPROFILE", profile}, roaming{"APPDATA", root / "roaming"};
        test::ScopedEnv tmpdir{"TMPDIR", temp}, tmp{"TMP", temp}, tempVar{"TEMP", temp};
        ASSERT_TRUE(test::succeeded(makeDirs(temp)));
        const std::string dir = joinPath({root.path(), "Programmes", "KRV Stage Forge"});
        const std::string other = root / "autre installation";
        for (const std::string& d : {dir, other}) {
            ASSERT_TRUE(test::succeeded(makeDirs(d)));
            if (c.installation || d == other) ASSERT_TRUE(test::succeeded(writeFile(joinPath({d, kAppExe}), "MZ app")));
        }
        std::string driver;
        ASSERT_TRUE(test::succeeded(readFile(test::toolPath("uninstall_driver"), driver)));
        const std::string uninstaller = joinPath({dir, kUninstallerExe});
        ASSERT_TRUE(test::succeeded(writeFile(uninstaller, driver, 0755)));

        const RunResult first = run(uninstaller, {"-uninstall", "-silent", "-dir", other});
        EXPECT_EQ(first.exitCode, c.want) << first.error.text << first.output;
        const std::string copy = joinPath({temp, "krv-desinstallation.exe"});
        std::vector<nlohmann::json> log;
        for (int i = 0; i < 300; ++i) {
            log = driverLog(temp);
            if (!log.empty() && log.back().contains("end") && log.back()["end"] == copy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::erase_if(log, [](const nlohmann::json& l) { return l.contains("pause"); });
        ASSERT_EQ(log.size(), 4u) << nlohmann::json(log).dump();
        EXPECT_EQ(uninstaller, log[0]["self"]);
        EXPECT_EQ(copy, log[1]["self"]);
        nlohmann::json args = log[1]["args"];
        ASSERT_EQ(args.size(), 7u) << args;
        EXPECT_EQ(args[6].get<std::string>(), std::to_string(std::stoul(args[6].get<std::string>())));
        args.erase(6);
        EXPECT_EQ(nlohmann::json({"-uninstall", "-fromtemp", "-dir", dir, "-silent", "-parent"}), args);
        EXPECT_TRUE(pathWithin(temp, log[1]["cwd"].get<std::string>()) && pathWithin(log[1]["cwd"].get<std::string>(), temp))
            << log[1]["cwd"];
        // Both ended with the status; after a removal the copy ended last, as it waited for the
        // first stage before removing what was left (Linux names that file "… (deleted)" by then).
        const auto ended = [&](size_t i, const std::string& self) {
            return log[i]["end"].get<std::string>().rfind(self, 0) == 0 && log[i]["status"] == c.want;
        };
        EXPECT_TRUE(ended(2, uninstaller) && ended(3, copy) || (!c.installation && ended(2, copy) && ended(3, uninstaller)))
            << nlohmann::json(log).dump();
        EXPECT_EQ(exists(dir), !c.installation);
        EXPECT_TRUE(exists(joinPath({other, kAppExe}))) << "the first stage's own -dir was passed on";
        EXPECT_TRUE(exists(copy));
    }
}

}  // namespace
