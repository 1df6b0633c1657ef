#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/product.h"
#include "engine/journal.h"
#include "engine/staging.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace krv;

namespace {

// Thrown from the commit's afterMove: the process stops there, as under a kill, since nothing
// on the way out touches the disk.
struct Killed {};

void put(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& [rel, text] : files) {
        const std::string p = joinPath({root, rel});
        ASSERT_TRUE(test::succeeded(makeDirs(pathDir(p))));
        ASSERT_TRUE(test::succeeded(writeFile(p, text, 0644)));
    }
}

// An installed version, a user's own files in it, and what npm made there.
const std::map<std::string, std::string> kOld = {
    {"KRV Stage Forge.exe", "ancienne application"},
    {"server/index.js", "ancien serveur"},
    {"server/package.json", "{\"version\":\"1\"}"},
    {"server/package-lock.json", "verrou ancien"},
    {"server/node_modules/dep/index.js", "dépendance ancienne"},
    {"agent/node_modules/a/index.js", "dépendance de l'agent"},
    {"runtime/node/node.exe", "node portable"},
    {"mes-notes.txt", "à garder"},
    {"Mes projets/scène 1/décor.json", "{\"lumière\":3}"},
    {"server/mes-reglages.json", "{}"},
};
// What the new archive unpacks.
const std::map<std::string, std::string> kArchive = {
    {"KRV Stage Forge.exe", "nouvelle application"},
    {"server/index.js", "nouveau serveur"},
    {"server/package.json", "{\"version\":\"2\"}"},
    {"agent/index.js", "nouvel agent"},
    {"LISEZMOI.txt", "nouveau"},
};

// What the old installation holds that the new one must keep, as it was: the user's files and
// folders beside the product's, one inside a product folder, the portable Node.js.
const char* const kKept[] = {"mes-notes.txt", "Mes projets", "runtime", "server/mes-reglages.json"};

bool kept(std::string rel) {
    std::replace(rel.begin(), rel.end(), '\\', '/');
    for (const std::string k : kKept)
        if (rel == "/" + k || rel.rfind("/" + k + "/", 0) == 0) return true;
    return false;
}

std::string journalFileOf(const std::string& dir) { return joinPath({journalPath(dir), "journal"}); }

class Staging : public ::testing::Test {
protected:
    test::TempDir t;
    std::string parent = t / "Programs";
    std::string dir = joinPath({parent, "KRV Stage Forge"});
    int pauses = 0;
    Pause pause = [this](std::chrono::milliseconds) { ++pauses; };
    int finished = 0;
    std::function<void()> finish = [this] { ++finished; };

    // The old installation, its user's files made older than today and one of them private, so
    // that a copy would show in their times and permissions.
    void installOld() {
        put(dir, kOld);
        for (const char* rel : {"mes-notes.txt", "server/mes-reglages.json"}) {
            const std::filesystem::path p = std::filesystem::u8path(joinPath({dir, rel}));
            std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
            std::filesystem::permissions(p, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
        }
    }

    // Everything the folder above dir holds: the install folder and whatever sits beside it.
    std::map<std::string, std::string> machine() const { return test::treeSnapshot(t.path()); }

    // Builds a staged new version of dir and returns the tree dir must have once it is in place:
    // the new version, and what the old one held of the user's, as it was.
    std::map<std::string, std::string> stage(Journal& j) {
        auto want = test::treeSnapshot(dir);
        std::erase_if(want, [](const auto& entry) { return !kept(entry.first); });
        EXPECT_TRUE(test::succeeded(beginStaging(dir, j)));
        put(stagingPath(dir), kArchive);
        put(stagingPath(dir), {{"server/node_modules/dep/index.js", "dépendance nouvelle"}});
        want.merge(test::treeSnapshot(stagingPath(dir)));
        return want;
    }

    std::vector<std::string> beside() const {
        std::vector<std::string> names;
        EXPECT_TRUE(test::succeeded(listFolder(parent, names)));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Staging, SwitchPutsTheNewVersionInPlaceAndTheUsersFilesStayAsTheyWere) {
    installOld();
    Journal j;
    const auto want = stage(j);
    // While the new version is built, the old one is only read: it goes on running.
    for (const auto& p : {stagingPath(dir), journalPath(dir)}) EXPECT_EQ(entryKind(p), EntryKind::folder) << p;
    ASSERT_TRUE(test::succeeded(commitStaged(j, pause)));
    EXPECT_EQ(test::treeSnapshot(dir), want);
    EXPECT_TRUE(exists(journalPath(dir)));  // until the work after the switch is done
    ASSERT_TRUE(test::succeeded(endStaging(j)));
    EXPECT_EQ(beside(), std::vector<std::string>{"KRV Stage Forge"});
    EXPECT_EQ(test::treeSnapshot(dir), want);
    EXPECT_EQ(pauses, 0);
}

#ifndef _WIN32
// A link is the user's way to keep data elsewhere: it moves as a link, its target is never
// entered, copied or changed, and a link to a folder above does not lead the switch round.
TEST_F(Staging, LinksStayLinksAndWhatTheyPointAtIsUntouched) {
    installOld();
    const std::string data = t / "Mes vidéos";
    put(data, {{"clip.mp4", "images"}, {"server/index.js", "pas le serveur"}});
    const auto dataBefore = test::treeSnapshot(data);
    const struct {
        const char* at;
        std::string target;
    } links[] = {
        {"mes-videos", data},            // beside the product's files
        {"server/medias", data},         // inside a product folder: carried
        {"server/boucle", ".."},         // back to the installation itself
        {"agent", data},                 // where the new version has a folder: replaced, not entered
        {"retour", parent},              // to the folder holding the installation
    };
    ignore(removeTree(joinPath({dir, "agent"})));
    for (const auto& l : links) ASSERT_EQ(symlink(l.target.c_str(), joinPath({dir, l.at}).c_str()), 0) << l.at;
    const auto old = test::treeSnapshot(dir);
    Journal j;
    auto want = stage(j);
    for (const auto& l : links) {
        const std::string rel = "/" + std::string(l.at);
        ASSERT_EQ(old.at(rel), "<link> " + l.target) << l.at;
        if (rel != "/agent") want[rel] = old.at(rel);  // the new version's agent folder takes its place
    }
    ASSERT_TRUE(test::succeeded(commitStaged(j, pause)));
    ASSERT_TRUE(test::succeeded(endStaging(j)));
    EXPECT_EQ(test::treeSnapshot(dir), want);
    EXPECT_EQ(test::treeSnapshot(data), dataBefore);
    EXPECT_EQ(beside(), std::vector<std::string>{"KRV Stage Forge"});
}
#endif

// A kill after each rename of the switch, for an update and for a fresh install, then the next
// start: the old installation back as it was, or nothing at all for a fresh one. A kill once
// every rename is done is finished instead: the new installation, completed.
TEST_F(Staging, KilledAnywhereInTheSwitchTheNextStartLeavesOldOrNew) {
    for (const bool fresh : {false, true}) {
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(fresh ? "fresh install" : "update") + ", killed after rename " + std::to_string(killAt));
            ignore(removeTree(t.path()));
            ASSERT_TRUE(test::succeeded(makeDirs(t.path())));
            if (!fresh) installOld();
            const auto before = machine();
            Journal j;
            const auto want = stage(j);
            int moves = 0;
            bool killed = false;
            try {
                ASSERT_TRUE(test::succeeded(commitStaged(j, pause, [&] {
                    if (++moves == killAt) throw Killed{};
                })));
            } catch (const Killed&) {
                killed = true;
            }
            finished = 0;
            ASSERT_TRUE(test::succeeded(settleStaged(dir, pause, finish)));
            if (killed) {
                EXPECT_EQ(finished, 0);
                EXPECT_EQ(machine(), before);
                continue;
            }
            // Every rename done: the journal says placed, and the next start completes it.
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(test::treeSnapshot(dir), want);
            EXPECT_EQ(beside(), std::vector<std::string>{"KRV Stage Forge"});
            break;
        }
    }
}

// A kill while the new installation is built (before any rename), with and without an old one.
TEST_F(Staging, KilledWhileBuildingTheNextStartRemovesTheStagingArea) {
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh install" : "update");
        ignore(removeTree(t.path()));
        ASSERT_TRUE(test::succeeded(makeDirs(t.path())));
        if (!fresh) installOld();
        const auto before = machine();
        Journal j;
        stage(j);
        ASSERT_TRUE(exists(stagingPath(dir)));
        ASSERT_TRUE(test::succeeded(settleStaged(dir, pause, finish)));
        EXPECT_EQ(machine(), before);
        EXPECT_EQ(finished, 0);
        // A failure, rather than a kill, is undone by the run itself.
        stage(j);
        ASSERT_TRUE(test::succeeded(abandonStaging(j, pause)));
        EXPECT_EQ(machine(), before);
    }
}

// What the user or another program puts in the folder or beside it while a switch is half
// done is not the journal's: the undo leaves it where it is, and says what stays.
TEST_F(Staging, TheUndoMovesOnlyWhatItsJournalNames) {
    installOld();
    const auto before = machine();
    Journal j;
    stage(j);
    try {
        ignore(commitStaged(j, pause, [] { throw Killed{}; }));
    } catch (const Killed&) {
    }
    put(dir, {{"nouvelle-scene.json", "écrite après l'arrêt"}});
    put(previousPath(dir), {{"intrus.txt", "pas au journal"}});
    Error e = settleStaged(dir, pause, finish);
    EXPECT_EQ(e.kind, ErrorKind::leftovers);
    EXPECT_NE(e.text.find(previousPath(dir)), std::string::npos) << e.text;
    EXPECT_TRUE(exists(joinPath({previousPath(dir), "intrus.txt"})));
    EXPECT_TRUE(exists(journalPath(dir)));  // still explains what is beside the folder
    // Once the stranger is gone, the next start ends the undo.
    ASSERT_TRUE(test::succeeded(removeFile(joinPath({previousPath(dir), "intrus.txt"}))));
    ASSERT_TRUE(test::succeeded(settleStaged(dir, pause, finish)));
    auto want = before;
    want.merge(test::treeSnapshot(t.path()));
    EXPECT_EQ(machine(), want);
    EXPECT_TRUE(exists(joinPath({dir, "nouvelle-scene.json"})));
}

// A new version that cannot be put in place, and whose undo fails too: the run says so as
// leftovers, names them, and keeps the journal that explains them.
TEST_F(Staging, ASwitchThatCannotBeUndoneNamesWhatIsLeft) {
    installOld();
    Journal j;
    stage(j);
    int moves = 0;
    // Another program makes the application's name again right after the old one went aside.
    const Error e = commitStaged(j, pause, [&] {
        if (++moves == 1) { ASSERT_TRUE(test::succeeded(makeDirs(joinPath({dir, "KRV Stage Forge.exe"})))); }
    });
    EXPECT_EQ(e.kind, ErrorKind::leftovers);
    EXPECT_NE(e.text.find("Retour à l'installation précédente impossible"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find(previousPath(dir)), std::string::npos) << e.text;
    EXPECT_TRUE(exists(journalPath(dir)));
    EXPECT_TRUE(exists(joinPath({previousPath(dir), "KRV Stage Forge.exe"})));
}

TEST_F(Staging, FoldersAFreshInstallMadeGoButNotWhatSomeoneElsePutThere) {
    dir = joinPath({parent, "Jeux d’hiver", "KRV Stage Forge"});
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "another program wrote beside the folder meanwhile" : "alone");
        Journal j;
        stage(j);
        EXPECT_EQ(j.made, parent);
        if (foreign) put(pathDir(dir), {{"autre.txt", "pas à nous"}});
        ASSERT_TRUE(test::succeeded(abandonStaging(j, pause)));
        for (const auto& p : {dir, stagingPath(dir), journalPath(dir)}) EXPECT_FALSE(exists(p)) << p;
        EXPECT_EQ(exists(joinPath({pathDir(dir), "autre.txt"})), foreign);
        EXPECT_EQ(exists(parent), foreign);
        ignore(removeTree(parent));
    }
}

TEST_F(Staging, LeftoversNoJournalExplainsAreRefusedAndKept) {
    for (const auto& name : {stagingPath(dir), previousPath(dir)}) {
        SCOPED_TRACE(name);
        ignore(removeTree(t.path()));
        installOld();
        put(name, {{"a moi.txt", "de l'utilisateur"}});
        const auto before = machine();
        Journal j;
        const Error e = beginStaging(dir, j);
        EXPECT_EQ(e.kind, ErrorKind::leftovers);
        EXPECT_EQ(e.text, "Le dossier " + name + " existe déjà : déplace-le ou supprime-le, puis réessaie.");
        EXPECT_EQ(machine(), before);
        EXPECT_TRUE(test::succeeded(settleStaged(dir, pause, finish)));  // no journal: nothing to do
        EXPECT_EQ(machine(), before);
    }
}

// A journal is outside input: copied from elsewhere, damaged, or written to lead the switch out
// of its folders, it stops the recovery before anything moves.
TEST_F(Staging, AJournalOfAnotherFolderDamagedOrLeadingOutsideTouchesNothing) {
    installOld();
    Journal j;
    stage(j);
    try {
        ignore(commitStaged(j, pause, [] { throw Killed{}; }));
    } catch (const Killed&) {
    }
    std::string text;
    ASSERT_TRUE(test::succeeded(readFile(journalFileOf(dir), text)));
    const auto swap = [&](const std::string& from, const std::string& to) {
        std::string s = text;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const std::string dirLine = "dir=" + dir + "\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"other folder", swap(dirLine, "dir=" + joinPath({parent, "Autre"}) + "\n")},
        {"unknown phase", swap("phase=moving-old", "phase=fini")},
        {"cut short", text.substr(0, text.size() - 4)},
        {"empty", ""},
        {"a name leading out", swap("replaced=KRV Stage Forge.exe", "replaced=../../ailleurs")},
        {"a path leading out", swap("end\n", "carried=server/../../../ailleurs\nend\n")},
        {"an absolute path", swap("end\n", "carried=" + t.path() + "\nend\n")},
        {"a made folder elsewhere", swap("made=\n", "made=" + t / "ailleurs" + "\n")},
        {"a bad escape", swap("end\n", "carried=mes%2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::succeeded(writeFile(journalFileOf(dir), c.text, 0644)));
        const auto before = machine();
        const Error e = settleStaged(dir, pause, finish);
        EXPECT_EQ(e.kind, ErrorKind::leftovers);
        EXPECT_EQ(e.text.rfind("Reprise de l'installation interrompue impossible : journal illisible : ", 0), 0u) << e.text;
        EXPECT_EQ(machine(), before);
    }
}

// Something holds a file in a killed run's staging folder (an npm left running, a scanner): the
// run that fails, and every start after it, says so and keeps the journal that explains the
// folder; once it lets go, the next start cleans up.
TEST_F(Staging, AStagingFolderThatCannotGoYetKeepsItsJournal) {
    installOld();
    const auto before = test::treeSnapshot(t.path(), false);
    Journal j;
    stage(j);
    {
        test::UndeletableFile held(joinPath({stagingPath(dir), "server", "index.js"}));
        if (!held.held()) GTEST_SKIP() << "a file nobody can delete needs root here";
        for (const bool failedRun : {true, false}) {
            SCOPED_TRACE(failedRun ? "the failed run" : "the next start");
            pauses = 0;
            const Error e = failedRun ? abandonStaging(j, pause) : settleStaged(dir, pause, finish);
            EXPECT_EQ(pauses, kHeldRetries);
            EXPECT_EQ(e.kind, ErrorKind::leftovers);
            EXPECT_NE(e.text.find(stagingPath(dir)), std::string::npos) << e.text;
            EXPECT_TRUE(exists(journalFileOf(dir)));
        }
    }
    ASSERT_TRUE(test::succeeded(settleStaged(dir, pause, finish)));
    EXPECT_EQ(test::treeSnapshot(t.path(), false), before);
}

// Held for a moment only (a program that has just ended, a virus scanner): the failed run waits
// for it and leaves nothing behind.
TEST_F(Staging, AStagingFolderHeldForAMomentStillGoes) {
    installOld();
    const auto before = test::treeSnapshot(t.path(), false);
    Journal j;
    stage(j);
    test::UndeletableFile held(joinPath({stagingPath(dir), "agent", "index.js"}));
    if (!held.held()) GTEST_SKIP() << "a file nobody can delete needs root here";
    pause = [&](std::chrono::milliseconds) {
        if (++pauses == 3) held.release();
    };
    ASSERT_TRUE(test::succeeded(abandonStaging(j, pause)));
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(test::treeSnapshot(t.path(), false), before);
}

// Killed past its switch, then the person deleted the folder by hand: the next start makes no
// shortcut or registration for files that are gone, and clears what is beside.
TEST_F(Staging, APlacedJournalWhoseFolderIsGoneMakesNothing) {
    installOld();
    Journal j;
    stage(j);
    ASSERT_TRUE(test::succeeded(commitStaged(j, pause)));
    ASSERT_TRUE(test::succeeded(removeTree(dir)));
    ASSERT_TRUE(test::succeeded(settleStaged(dir, pause, finish)));
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(beside(), std::vector<std::string>{});
}

// What a cut-short uninstall left is the product's: an install over it gives the whole new version
// with the user's files kept as an update keeps them; one that stops before its switch gives the
// folder back to the removal, so that it never reads as a stranger's folder.
TEST_F(Staging, AnInstallOverACutShortUninstallMendsItOrGivesItBack) {
    installOld();
    ASSERT_TRUE(test::succeeded(saveJournal(Journal{dir, "", CommitPhase::removing, {}, {}})));
    ASSERT_TRUE(test::succeeded(removeFile(joinPath({dir, kAppExe}))));
    ASSERT_TRUE(test::succeeded(removeTree(joinPath({dir, "agent"}))));
    put(stagingPath(dir), {{"server/index.js", "reste d'une mise à jour"}});
    const auto cut = test::treeSnapshot(dir);
    ASSERT_TRUE(test::succeeded(settleStaged(dir, pause, finish)));
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(test::treeSnapshot(dir), cut);
    EXPECT_EQ(beside(), (std::vector<std::string>{"KRV Stage Forge", "KRV Stage Forge.krv-setup-journal"}));

    const auto removalsMark = [&] {
        Journal found;
        bool journaled = false;
        return loadJournal(dir, found, journaled).ok() && journaled && found.phase == CommitPhase::removing;
    };
    Journal j;
    stage(j);
    EXPECT_TRUE(j.afterRemoval);
    EXPECT_FALSE(removalsMark());
    ASSERT_TRUE(test::succeeded(abandonStaging(j, pause)));
    EXPECT_TRUE(removalsMark());
    EXPECT_EQ(test::treeSnapshot(dir), cut);
    EXPECT_EQ(beside(), (std::vector<std::string>{"KRV Stage Forge", "KRV Stage Forge.krv-setup-journal"}));

    const auto want = stage(j);
    ASSERT_TRUE(test::succeeded(commitStaged(j, pause)));
    ASSERT_TRUE(test::succeeded(endStaging(j)));
    EXPECT_EQ(test::treeSnapshot(dir), want);
    EXPECT_EQ(beside(), std::vector<std::string>{"KRV Stage Forge"});
}

#ifndef _WIN32
// A folder the switch cannot list (no read right for this user) is not taken as empty: the
// person's files in it would stay in the old version's folder and be deleted with it.
TEST_F(Staging, AFolderThatCannotBeReadFailsThePlanBeforeAnythingMoves) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    installOld();
    const auto old = test::treeSnapshot(dir);
    Journal j;
    stage(j);
    // The other user's own tree, but for one folder it may enter and not list.
    const uid_t nobody = 65534;
    walk(t.path(), [&](const WalkEntry& e) { ASSERT_EQ(0, ::lchown(e.path.c_str(), nobody, nobody)) << e.path; });
    const std::string unlisted = joinPath({dir, "server"});
    ASSERT_EQ(0, ::chmod(unlisted.c_str(), 0311));
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
        const Error e = commitStaged(j, pause);
        ::_exit(e.ok() ? 0 : e.text.find(unlisted) != std::string::npos ? 1 : 2);
    }
    int status = -1;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_EQ(0, ::chmod(unlisted.c_str(), 0755));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(test::treeSnapshot(dir), old);
    EXPECT_EQ(beside(), std::vector<std::string>{"KRV Stage Forge"});
}
#endif

#ifdef _WIN32
// Windows refuses to rename a file another program holds without sharing: the commit tries
// again for a while, then puts everything back and names the file.
TEST_F(Staging, AFileHeldOpenDuringTheCommitUndoesItAndNamesTheFile) {
    installOld();
    const auto old = test::treeSnapshot(dir);
    // As an editor holds a document: others may read it, not move or delete it. This one lies in
    // a product folder, so the switch must take it into the new version.
    const std::string held = joinPath({dir, "server", "mes-reglages.json"});
    HANDLE h = CreateFileW(toWidePath(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Journal j;
    stage(j);
    const Error e = commitStaged(j, pause);
    CloseHandle(h);
    std::vector<std::string> names;
    ASSERT_TRUE(test::succeeded(listFolder(parent, names)));
    EXPECT_EQ(e.kind, ErrorKind::inUse);
    // Named where the switch found it held: in place on Windows, or already moved aside with its
    // folder under Wine, which renames a folder whose files are open.
    EXPECT_EQ(e.text.rfind("Le fichier ", 0), 0u) << e.text;
    EXPECT_NE(e.text.find(joinPath({"server", "mes-reglages.json"}) + " est utilisé par "), std::string::npos) << e.text;
    EXPECT_NE(e.text.find(" : ferme ce programme puis réessaie."), std::string::npos) << e.text;
    EXPECT_EQ(pauses, kHeldRetries);
    EXPECT_EQ(test::treeSnapshot(dir), old);
    EXPECT_EQ(names, std::vector<std::string>{"KRV Stage Forge"});
}
#endif

}  // namespace
