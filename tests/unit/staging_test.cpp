#include <gtest/gtest.h>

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

class Staging : public ::testing::Test {
protected:
    test::TempDir t;
    std::string parent = t / "Programs";
    std::string dir = joinPath({parent, "KRV Stage Forge"});
    int pauses = 0;
    Pause pause = [this](std::chrono::milliseconds) { ++pauses; };
    int finished = 0;
    std::function<void()> finish = [this] { ++finished; };

    void installOld() { put(dir, kOld); }

    // Everything the folder above dir holds: the install folder and whatever sits beside it.
    std::map<std::string, std::string> machine() const { return test::treeSnapshot(t.path()); }

    // Builds a staged new version of dir and returns the tree dir must have after the commit.
    std::map<std::string, std::string> stage(Journal& j) {
        EXPECT_TRUE(test::succeeded(beginStaging(dir, j)));
        put(stagingPath(dir), kArchive);
        EXPECT_TRUE(test::succeeded(carryOver(dir)));
        return test::treeSnapshot(stagingPath(dir));
    }
};

TEST_F(Staging, CarriesTheUsersFilesAndPortableNodeButNothingNpmMakes) {
    installOld();
    const auto old = test::treeSnapshot(dir);
    int64_t want = 0;
    for (const char* rel : {"runtime/node/node.exe", "mes-notes.txt", "Mes projets/scène 1/décor.json", "server/mes-reglages.json"})
        want += static_cast<int64_t>(kOld.at(rel).size());
    EXPECT_EQ(carriedBytes(dir), want + static_cast<int64_t>(kOld.at("KRV Stage Forge.exe").size() +
                                                            kOld.at("server/index.js").size() +
                                                            kOld.at("server/package.json").size()));
    Journal j;
    ASSERT_TRUE(test::succeeded(beginStaging(dir, j)));
    put(stagingPath(dir), kArchive);
    // Once the archive is in the staging folder, only what it lacks counts.
    EXPECT_EQ(carriedBytes(dir), want);
    ASSERT_TRUE(test::succeeded(carryOver(dir)));
    EXPECT_EQ(carriedBytes(dir), 0);
    EXPECT_EQ(test::treeSnapshot(dir), old);  // only read
    std::string text;
    const std::string s = stagingPath(dir);
    for (const auto& [rel, content] : kArchive) {
        ASSERT_TRUE(test::succeeded(readFile(joinPath({s, rel}), text))) << rel;
        EXPECT_EQ(text, content) << rel;  // the archive's copy wins
    }
    for (const char* rel : {"runtime/node/node.exe", "mes-notes.txt", "Mes projets/scène 1/décor.json", "server/mes-reglages.json"}) {
        ASSERT_TRUE(test::succeeded(readFile(joinPath({s, rel}), text))) << rel;
        EXPECT_EQ(text, kOld.at(rel)) << rel;
    }
    for (const char* rel : {"server/node_modules", "server/package-lock.json", "agent/node_modules"})
        EXPECT_FALSE(exists(joinPath({s, rel}))) << rel;
}

TEST_F(Staging, CommitPutsTheNewVersionInPlaceAndLeavesNothingBeside) {
    installOld();
    Journal j;
    const auto want = stage(j);
    ASSERT_TRUE(test::succeeded(commitStaged(j, pause)));
    EXPECT_EQ(test::treeSnapshot(dir), want);
    EXPECT_TRUE(exists(journalPath(dir)));  // until the work after the commit is done
    endStaging(j);
    std::vector<std::string> beside;
    ASSERT_TRUE(test::succeeded(listFolder(parent, beside)));
    EXPECT_EQ(beside, std::vector<std::string>{"KRV Stage Forge"});
    EXPECT_EQ(pauses, 0);
}

// A kill after each rename of the commit, for an update and for a fresh install, then the next
// start: the old installation back byte for byte, or nothing at all for a fresh one. A kill
// once every rename is done is finished instead: the new installation, completed.
TEST_F(Staging, KilledAnywhereInTheCommitTheNextStartLeavesOldOrNew) {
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
            ASSERT_TRUE(test::succeeded(recoverStaged(dir, pause, finish)));
            if (killed) {
                EXPECT_EQ(finished, 0);
                EXPECT_EQ(machine(), before);
                continue;
            }
            // Every rename done: the journal says placed, and the next start completes it.
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(test::treeSnapshot(dir), want);
            std::vector<std::string> beside;
            ASSERT_TRUE(test::succeeded(listFolder(parent, beside)));
            EXPECT_EQ(beside, std::vector<std::string>{"KRV Stage Forge"});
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
        ASSERT_TRUE(test::succeeded(recoverStaged(dir, pause, finish)));
        EXPECT_EQ(machine(), before);
        EXPECT_EQ(finished, 0);
        // A failure, rather than a kill, is undone by the run itself.
        stage(j);
        abandonStaging(j);
        EXPECT_EQ(machine(), before);
    }
}

TEST_F(Staging, FoldersAFreshInstallMadeGoButNotWhatSomeoneElsePutThere) {
    dir = joinPath({parent, "Jeux d’hiver", "KRV Stage Forge"});
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "another program wrote beside the folder meanwhile" : "alone");
        Journal j;
        stage(j);
        EXPECT_EQ(j.made, parent);
        if (foreign) put(pathDir(dir), {{"autre.txt", "pas à nous"}});
        abandonStaging(j);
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
        EXPECT_TRUE(test::succeeded(recoverStaged(dir, pause, finish)));  // no journal: nothing to do
        EXPECT_EQ(machine(), before);
    }
}

TEST_F(Staging, AJournalOfAnotherFolderOrDamagedStopsTheRecoveryAndTouchesNothing) {
    installOld();
    Journal j;
    stage(j);
    std::string text;
    ASSERT_TRUE(test::succeeded(readFile(journalPath(dir), text)));
    const std::string other = "dir=" + joinPath({parent, "Autre"});
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"other folder", std::string(text).replace(text.find("dir="), text.find('\n', text.find("dir=")) - text.find("dir="), other)},
        {"unknown phase", std::string(text).replace(text.find("phase=staging"), 13, "phase=fini")},
        {"cut short", text.substr(0, 20)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::succeeded(writeFile(journalPath(dir), c.text, 0644)));
        const auto before = machine();
        const Error e = recoverStaged(dir, pause, finish);
        EXPECT_EQ(e.kind, ErrorKind::leftovers);
        EXPECT_EQ(e.text.rfind("Reprise de l'installation interrompue impossible : journal illisible : ", 0), 0u) << e.text;
        EXPECT_EQ(machine(), before);
    }
}

#ifdef _WIN32
// Windows refuses to rename a file another program holds without sharing: the commit tries
// again for a while, then puts everything back and names the file.
TEST_F(Staging, AFileHeldOpenDuringTheCommitUndoesItAndNamesTheFile) {
    installOld();
    const auto old = test::treeSnapshot(dir);
    // As an editor holds a document: others may read it, not move or delete it.
    const std::string held = joinPath({dir, "mes-notes.txt"});
    HANDLE h = CreateFileW(toWidePath(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Journal j;
    stage(j);
    const Error e = commitStaged(j, pause);
    CloseHandle(h);
    EXPECT_EQ(e.kind, ErrorKind::inUse);
    EXPECT_EQ(e.text.rfind("Le fichier " + held + " est utilisé par ", 0), 0u) << e.text;
    EXPECT_NE(e.text.find(" : ferme ce programme puis réessaie."), std::string::npos) << e.text;
    EXPECT_EQ(pauses, kHeldRetries);
    EXPECT_EQ(test::treeSnapshot(dir), old);
    std::vector<std::string> beside;
    ASSERT_TRUE(test::succeeded(listFolder(parent, beside)));
    EXPECT_EQ(beside, std::vector<std::string>{"KRV Stage Forge"});
}
#endif

}  // namespace
