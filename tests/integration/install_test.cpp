#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/product.h"
#include "engine/install.h"
#include "engine/install_folder.h"
#include "engine/journal.h"
#include "install_fixture.h"
#include "integration/shortcut.h"
#include "powershell_standin.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "integration/registration.h"

using namespace krv;
using test::ServerFixture;

namespace {

struct InstallRun {
    ServerFixture server;
    test::IsolatedUser user;
    // Final names: the checked folder is what the sequence reports and registers.
    std::string dir = joinPath({resolvedPath(user.t.path()), "Jeux d’hiver", "KRV Stage Forge"});
    InstallSettings settings = server.settings();
    explicit InstallRun(bool nodeOnPath = true) : user(test::searchPath(nodeOnPath ? server.nodeDir : "")) {
        server.pointServerTo("127.0.0.1:" + server.port);
    }
    // The sequence as the run modes start it: the folder checked first, a refusal its one error step.
    // returned receives what install returned.
    std::vector<step> install(const std::string& product) {
        server.serveProduct(product);
        test::StepRecorder rec;
        std::optional<InstallFolder> folder;
        if (Error refused = checkInstallFolder({dir, FolderSource::commandLine, ""}, user.ctx, folder)) {
            rec.progress().send(errorStep(refused.text));
            returned = refused;
            return rec.steps();
        }
        returned = krv::install(*folder, user.ctx, settings, rec.progress());
        const auto steps = rec.steps();
        // The error step's text is what the run returns; nothing after the final step.
        EXPECT_EQ(returned.text, steps.empty() ? "" : steps.back().error);
        return steps;
    }
    Error returned;
};

int errorCount(const std::vector<step>& steps) {
    int n = 0;
    for (const auto& s : steps) n += s.kind == StepKind::error;
    return n;
}

#ifdef _WIN32
// The registration names the folder and its measured size (uninstaller copy included); then removed.
// The folder is read through the registry API: reg.exe's console code page cannot show every
// letter of a folder such as "Jeux d’hiver".
void expectRegistered(const std::string& dir) {
    EXPECT_EQ(readUserRegString(kRegSubkey, "InstallLocation"), dir);
    bool found = false;
    const auto values = test::regQuery(kRegKey, found);
    ASSERT_TRUE(found);
    char size[32];
    std::snprintf(size, sizeof size, "0x%llx", static_cast<unsigned long long>(folderSizeKB(dir)));
    ASSERT_TRUE(values.count("EstimatedSize"));
    EXPECT_EQ(values.at("EstimatedSize").type, "REG_DWORD");
    EXPECT_EQ(values.at("EstimatedSize").data, size);
    unregisterApp(test::toolsContext());
}
#endif

}  // namespace

TEST(Install, SuccessfulRunSendsTheWholeSequence) {
    InstallRun r;
    test::PowershellStandIn ps;
    r.user.ctx.searchPath = ps.searchPath(r.user.ctx.searchPath);
    for (const std::string& lnk : shortcutPaths(r.user.ctx.user)) ASSERT_FALSE(exists(pathDir(lnk))) << lnk;
    const auto steps = r.install("full");
    ASSERT_FALSE(steps.empty());
    ASSERT_EQ(errorCount(steps), 0) << steps.back().error;

    // The fixed steps in order with their percent, and the progress steps between them inside
    // the band of their stage.
    std::vector<std::string> fixed;
    double last = 0;
    std::string foundNode;  // the machine's own Node.js, found on PATH: none is downloaded
    for (const auto& s : steps) {
        EXPECT_GE(s.percent, last) << s.phase;
        last = s.percent;
        if (s.phase == "Node.js détecté") foundNode = s.detail.substr(std::min(s.detail.size(), std::string("Node.js déjà présent : ").size()));
        if (!s.detail.empty()) {
            fixed.push_back(s.phase + " | " + std::to_string(s.percent) + " | " + s.detail);
        } else if (s.phase.rfind("Téléchargement du logiciel — ", 0) == 0) {
            EXPECT_TRUE(s.percent >= 5 && s.percent < 35) << s.percent;
        } else {
            EXPECT_EQ(s.phase, "Installation des fichiers…");
            EXPECT_TRUE(s.percent >= 36 && s.percent < 55) << s.percent;
        }
    }
    auto at = [](int percent) { return " | " + std::to_string(static_cast<double>(percent)) + " | "; };
    const std::vector<std::string> want = {
        "Préparation…" + at(2) + "Dossier d'installation : " + r.dir,
        "Téléchargement du logiciel…" + at(5) + "Source : " + r.server.base(),
        "Installation des fichiers…" + at(36) + "Décompression",
        "Node.js détecté" + at(80) + "Node.js déjà présent : " + foundNode,
        "Installation des composants (server)…" + at(82) + "npm install — server",
        "Installation des composants (agent)…" + at(88) + "npm install — agent",
        "Arrêt de KRV Stage Forge…" + at(92) + "Mise en place de la nouvelle version",
        "Création des raccourcis…" + at(94) + "Bureau et menu Démarrer",
        "Finalisation…" + at(97) + "Inscription dans « Applications et fonctionnalités »",
        "Installation terminée" + at(100) + "KRV Stage Forge est installé dans " + r.dir,
    };
    EXPECT_EQ(fixed, want);
    EXPECT_TRUE(pathWithin(r.server.nodeDir, foundNode)) << foundNode;
    const step& final = steps.back();
    EXPECT_EQ(final.kind, StepKind::final);
    EXPECT_EQ(final.percent, 100);
    EXPECT_EQ(final.dir, r.dir);
    for (size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_NE(steps[i].kind, StepKind::final);

    EXPECT_TRUE(exists(joinPath({r.dir, kAppExe})));
    EXPECT_TRUE(exists(joinPath({r.dir, "server", "node_modules", "server-dep", "package.json"})));
    EXPECT_TRUE(exists(joinPath({r.dir, "agent", "node_modules", "agent-dep", "package.json"})));
    std::string self, copy;
    ASSERT_TRUE(test::succeeded(readFile(selfPath(), self)));
    ASSERT_TRUE(test::succeeded(readFile(joinPath({r.dir, kUninstallerExe}), copy)));
    EXPECT_TRUE(self == copy);
    EXPECT_FALSE(exists(r.user.work()));  // work folder removed after success

    // PowerShell wrote both shortcuts into folders the sequence made.
    const std::string target = joinPath({r.dir, kAppExe});
    const auto lnks = shortcutPaths(r.user.ctx.user);
    ASSERT_EQ(lnks.size(), 2u);
    const std::vector<std::vector<std::string>> wantCalls = {
        test::PowershellStandIn::argsFor(shortcutScript(lnks[0], target, r.dir, target)),
        test::PowershellStandIn::argsFor(shortcutScript(lnks[1], target, r.dir, target)),
    };
    EXPECT_EQ(ps.calls(), wantCalls);
    for (const std::string& lnk : lnks) EXPECT_TRUE(exists(pathDir(lnk))) << lnk;
#ifdef _WIN32
    expectRegistered(r.dir);
#endif
}

// Every fault that stops a run, on a fresh machine and over an installed version: the error
// step, then the machine as it was (the install folder's tree and what sits beside it, byte for
// byte, the registration and the shortcuts); a fresh install leaves no folder at all. The update
// rows share one installation, which none of them may change.
TEST(Install, StoppingErrorsLeaveTheMachineAsItWas) {
    struct Case {
        const char* name;
        const char* product;
        std::string wantPrefix;
        size_t stepsBeforeError;  // 0: do not check
        bool zipKept;
        ErrorKind kind;  // what the run returns, for the exit status
        bool serverDown = false;
        bool otherNodeDigest = false;  // no Node.js on the machine, and the portable one is not the published build
        bool noSpace = false;
    } cases[] = {
        {"server unreachable", "full", "Téléchargement impossible : ", 2, false, ErrorKind::network, true},
        {"archive is not a zip", "notzip", "Décompression impossible : ", 0, true, ErrorKind::other},
        {"damaged archive", "damaged", "Décompression impossible : ", 0, true, ErrorKind::other},
        {"archive without the application", "noapp",
         "Décompression impossible : l'archive ne contient pas KRV Stage Forge.exe", 0, true, ErrorKind::other},
        // The Node.js stage words its failure; the sequence alone sends it, as the one error step.
        {"portable Node.js with another digest", "full", "Téléchargement de Node.js impossible : l'empreinte du fichier", 0,
         true, ErrorKind::other, false, true},
        {"npm fails for server", "npm-server", "Installation des composants impossible (server) : ", 0, true, ErrorKind::npm},
        {"npm fails for agent", "npm-agent", "Installation des composants impossible (agent) : ", 0, true, ErrorKind::npm},
        {"no room on the install volume", "full", "Espace disque insuffisant sur ", 1, false, ErrorKind::disk, false, false,
         true},
        // The registration's uninstall command names the uninstaller copy, which goes in with the
        // new version: a folder where it must go stops the run before its commit.
        {"uninstaller copy cannot be written", "uninstaller-taken", "Copie du programme de désinstallation impossible : ", 0,
         true, ErrorKind::other},
    };
    std::optional<InstallRun> installed;
    std::string searchPathOnEntry;
    for (const bool update : {false, true}) {
        if (update) {
            installed.emplace();
            searchPathOnEntry = installed->user.ctx.searchPath;
            const auto first = installed->install("full");
            ASSERT_TRUE(!first.empty() && first.back().kind == StepKind::final) << first.back().error;
            ASSERT_TRUE(test::succeeded(writeFile(joinPath({installed->dir, "mes-notes.txt"}), "à garder", 0644)));
            ASSERT_TRUE(test::succeeded(makeDirs(joinPath({installed->dir, "Mes scènes", "vide"}))));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(update ? "update: " : "fresh install: ") + c.name);
            std::optional<InstallRun> fresh;
            InstallRun& r = update ? *installed : fresh.emplace();
            if (update) {  // what the rows before this one changed for themselves
                r.settings = r.server.settings();
                r.user.ctx.searchPath = searchPathOnEntry;
                r.server.pointServerTo("127.0.0.1:" + r.server.port);
            }
            const std::string parent = pathDir(r.dir);
            const auto before = test::treeSnapshot(parent);
            const bool parentExisted = exists(parent);
#ifdef _WIN32
            const RunResult regBefore = run(test::toolsContext(), "reg", {"query", kRegKey, "/s"});
#endif
            if (c.otherNodeDigest) {
                r.settings.node.zipSha256 = std::string(64, '0');
                r.user.ctx.searchPath = test::searchPath();
            }
            if (c.noSpace) r.settings.spareBytes = int64_t{1} << 60;
            if (c.serverDown) r.server.pointServerTo("127.0.0.1:1");
            test::PowershellStandIn ps;
            r.user.ctx.searchPath = ps.searchPath(r.user.ctx.searchPath);
            ignore(removeTree(r.user.work()));
            const auto steps = r.install(c.product);
            ASSERT_FALSE(steps.empty());
            EXPECT_EQ(errorCount(steps), 1);
            for (const auto& s : steps) EXPECT_NE(s.kind, StepKind::final);
            const step& err = steps.back();
            EXPECT_EQ(err.error.rfind(c.wantPrefix, 0), 0u) << err.error;
            EXPECT_EQ(r.returned.kind, c.kind);
            EXPECT_TRUE(err.phase.empty() && err.detail.empty() && err.dir.empty() && err.kind == StepKind::error && err.percent == 0);
            if (c.stepsBeforeError) { EXPECT_EQ(steps.size(), c.stepsBeforeError + 1); }
            EXPECT_EQ(exists(joinPath({r.user.work(), "logiciel.zip"})), c.zipKept);

            EXPECT_EQ(test::treeSnapshot(parent), before);
            EXPECT_EQ(exists(parent), parentExisted);
            // No shortcut was written.
            EXPECT_TRUE(ps.calls().empty());
#ifdef _WIN32
            EXPECT_EQ(run(test::toolsContext(), "reg", {"query", kRegKey, "/s"}).output, regBefore.output);
#endif
        }
    }
#ifdef _WIN32
    unregisterApp(test::toolsContext());
#endif
}

// A refused folder is the run's one error step, sent before anything is stopped, downloaded or
// made: the user's files, the work folder and the running programs stay as they were.
TEST(Install, RefusedFolderChangesNothing) {
    struct Case {
        const char* name;
        std::string file;  // made below the install folder, or at its place when ""
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"user files in the folder", joinPath({"Sauvegardes", "partie 1.sav"}),
         "ce dossier contient déjà des fichiers qui ne sont pas une installation de KRV Stage Forge."},
        {"a file at its place", "", "c'est un fichier, pas un dossier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRun r;
        test::PowershellStandIn ps;
        const std::string file = c.file.empty() ? r.dir : joinPath({r.dir, c.file});
        ASSERT_TRUE(test::succeeded(makeDirs(pathDir(file))));
        ASSERT_TRUE(test::succeeded(writeFile(file, "à garder", 0644)));
        const auto before = test::treeSnapshot(r.user.t.path());
        const auto steps = r.install("full");
        ASSERT_EQ(steps.size(), 1u) << steps[0].phase;
        EXPECT_EQ(steps[0].error.rfind("Impossible d'installer dans « " + r.dir + " » : " + c.reason, 0), 0u)
            << steps[0].error;
        EXPECT_TRUE(ps.calls().empty()) << "something was stopped";
        EXPECT_EQ(before, test::treeSnapshot(r.user.t.path()));
        EXPECT_FALSE(exists(r.user.work()));
    }
}

// Over an installation whose application is there already, an archive without it is refused
// on its entry list: nothing of it is written, and the old installation stays as it was.
TEST(Install, ArchiveWithoutTheApplicationIsRefusedBeforeExtraction) {
    InstallRun r;
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "first installation");
        ignore(removeTree(r.dir));
        const std::string app = joinPath({r.dir, kAppExe});
        if (update) { ASSERT_TRUE(test::succeeded(makeDirs(r.dir)) && test::succeeded(writeFile(app, "MZ ancienne", 0755))); }
        const auto steps = r.install("noapp");
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(errorCount(steps), 1);
        EXPECT_EQ(steps.back().error, "Décompression impossible : l'archive ne contient pas KRV Stage Forge.exe");
        EXPECT_EQ(steps[steps.size() - 2].phase, "Installation des fichiers…");
        EXPECT_FALSE(exists(stagingPath(r.dir)));
        EXPECT_FALSE(exists(joinPath({r.dir, "server"})));  // nothing extracted
        std::string kept;
        EXPECT_EQ(readFile(app, kept).ok(), update);
        if (update) { EXPECT_EQ(kept, "MZ ancienne"); }
#ifdef _WIN32
        EXPECT_EQ(readUserRegString(kRegSubkey, "InstallLocation"), "");
#endif
    }
}

TEST(Install, FaultInsideACalledFunctionBecomesOneErrorStep) {
    InstallRun r;
    r.server.serveProduct("full");
    std::vector<step> got;
    bool thrown = false;
    std::optional<InstallFolder> folder;
    ASSERT_TRUE(test::succeeded(checkInstallFolder({r.dir, FolderSource::commandLine, ""}, r.user.ctx, folder)));
    const Error failed = install(*folder, r.user.ctx, r.server.settings(), Progress([&](const step& s) {
                got.push_back(s);
                if (!thrown && s.phase == "Installation des fichiers…") {
                    thrown = true;
                    throw std::runtime_error("panne simulée");
                }
            }));
    ASSERT_FALSE(got.empty());
    EXPECT_FALSE(exists(pathDir(r.dir)));  // the staging area went with the fault
    EXPECT_EQ(errorCount(got), 1);
    EXPECT_EQ(failed.text, got.back().error);
    EXPECT_NE(got.back().error.find("panne simulée"), std::string::npos) << got.back().error;
    for (const auto& s : got) EXPECT_NE(s.kind, StepKind::final);
}

TEST(Install, SecondRunIntoTheSameFolderUpdatesInPlace) {
    InstallRun r(false);  // no Node.js on the machine: the first run installs the portable copy
    auto first = r.install("full");
    ASSERT_TRUE(!first.empty() && first.back().kind == StepKind::final) << (first.empty() ? "" : first.back().error);
    // Its download went along with the product's, its steps held back until its own stage: the
    // bar never goes back.
    double last = 0;
    bool nodeStage = false;
    for (const auto& s : first) {
        EXPECT_GE(s.percent, last) << s.phase;
        last = s.percent;
        nodeStage = nodeStage || (s.phase == "Installation de Node.js…" && s.percent == 56);
        if (s.phase.rfind("Téléchargement de Node.js", 0) == 0) { EXPECT_TRUE(nodeStage) << s.phase << " before its stage"; }
    }
    // The stage as the user follows it: the portable copy announced, its download and then its
    // extraction inside their bands (56 to 74, 74 to 80), the version installed, then npm.
    const auto stageAt = std::find_if(first.begin(), first.end(),
                                      [](const step& s) { return s.phase == "Installation de Node.js…" && s.percent == 56; });
    ASSERT_NE(stageAt, first.end());
    EXPECT_EQ(stageAt->detail, "Node.js n'est pas sur ce PC : installation d'une copie portable");
    const auto doneAt = std::find_if(stageAt, first.end(), [](const step& s) { return s.phase == "Node.js installé"; });
    ASSERT_NE(doneAt, first.end());
    EXPECT_EQ(doneAt->percent, 80);
    EXPECT_EQ(doneAt->detail, "Node.js v22.20.0 (copie portable, rien n'est modifié ailleurs sur le PC)");
    for (auto s = stageAt + 1; s != doneAt; ++s) {
        SCOPED_TRACE(s->phase);
        const bool downloading = s->phase.rfind("Téléchargement de Node.js — ", 0) == 0;
        EXPECT_TRUE(downloading || s->phase == "Installation de Node.js…");
        EXPECT_GE(s->percent, downloading ? 56 : 74);
        EXPECT_LT(s->percent, downloading ? 74 : 80);
    }
    EXPECT_EQ((doneAt + 1)->phase, "Installation des composants (server)…");
    const std::string portable = joinPath({r.dir, "runtime", "node", "node.exe"});
    EXPECT_TRUE(exists(portable));
    EXPECT_TRUE(exists(joinPath({r.dir, "server", "node_modules", "server-dep", "package.json"})));
    EXPECT_TRUE(exists(joinPath({r.dir, "agent", "node_modules", "agent-dep", "package.json"})));
    // The first run is a fresh install of the archive the update brings again: what the update
    // must leave (contents only: the two runs write their files at different times).
    const auto fresh = test::treeSnapshot(r.dir, false);
    const std::string marker = joinPath({r.dir, "mes-reglages.json"});
    ASSERT_TRUE(test::succeeded(writeFile(marker, "{}", 0644)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({r.dir, "server", "index.js"}), "ancien", 0644)));

    auto second = r.install("full");
    ASSERT_TRUE(!second.empty() && second.back().kind == StepKind::final) << (second.empty() ? "" : second.back().error);
    // The portable copy found again: nothing downloaded.
    const auto found = std::find_if(second.begin(), second.end(),
                                    [&](const step& s) { return s.detail == "Node.js déjà présent : " + portable; });
    ASSERT_NE(found, second.end());
    EXPECT_EQ(found->phase, "Node.js détecté");
    for (const auto& s : second) EXPECT_NE(s.phase.rfind("Téléchargement de Node.js", 0), 0u) << s.phase;
    std::string index;
    ASSERT_TRUE(test::succeeded(readFile(joinPath({r.dir, "server", "index.js"}), index)));
    EXPECT_NE(index, "ancien");       // overwritten
    EXPECT_TRUE(exists(marker));      // other files stay

    // The same tree as the fresh install, the user's file apart, and nothing left beside it.
    ASSERT_TRUE(test::succeeded(removeFile(marker)));
    EXPECT_EQ(test::treeSnapshot(r.dir, false), fresh);
    std::vector<std::string> beside;
    ASSERT_TRUE(test::succeeded(listFolder(pathDir(r.dir), beside)));
    EXPECT_EQ(beside, std::vector<std::string>{pathBase(r.dir)});
#ifdef _WIN32
    expectRegistered(r.dir);
#endif
}

#ifndef _WIN32
// A small volume of its own (a tmpfs the scenario mounts): the room check once the archive's
// directory gives the unpacked size, and a disk that another program fills during extraction.
TEST(Install, AFullInstallVolumeLeavesTheOldInstallation) {
    const std::string volume = test::requireEnv("KRV_TEST_SMALL_VOLUME");
    if (volume.empty()) GTEST_SKIP() << "no small volume: run through install_sequence.sh";
    const struct {
        const char* name;
        const char* product;
        bool fillDuringExtraction;
        std::string wantPrefix;
    } cases[] = {
        {"archive larger than the room left", "big", false, "Espace disque insuffisant sur " + volume + " : il faut "},
        {"volume filled during extraction", "full", true, "Décompression impossible : impossible d'écrire dans le fichier "},
    };
    // One installation for both rows, which neither may change.
    InstallRun r;
    r.dir = joinPath({volume, "KRV Stage Forge"});
    r.settings.spareBytes = 0;
    const auto first = r.install("full");
    ASSERT_TRUE(!first.empty() && first.back().kind == StepKind::final) << first.back().error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ignore(removeTree(r.user.work()));
        const auto before = test::treeSnapshot(volume);
        r.server.serveProduct(c.product);
        test::StepRecorder rec;
        bool filled = false;
        std::optional<InstallFolder> folder;
        ASSERT_TRUE(test::succeeded(checkInstallFolder({r.dir, FolderSource::commandLine, ""}, r.user.ctx, folder)));
        const Error e = install(*folder, r.user.ctx, r.settings, Progress([&](const step& s) {
                                    rec.progress().send(s);
                                    if (!c.fillDuringExtraction || filled || s.phase != "Installation des fichiers…") return;
                                    filled = true;
                                    // Another program takes every byte left.
                                    OutFile f;
                                    size_t written = 0;
                                    if (f.open(joinPath({volume, "filler"}), 0644)) return;
                                    const std::string block(1 << 16, 'x');
                                    while (f.write(block.data(), block.size(), written).ok()) {
                                    }
                                }));
        ignore(removeFile(joinPath({volume, "filler"})));
        EXPECT_EQ(e.kind, ErrorKind::disk);
        EXPECT_EQ(e.text.rfind(c.wantPrefix, 0), 0u) << e.text;
        EXPECT_EQ(rec.steps().back().error, e.text);
        if (!c.fillDuringExtraction) { EXPECT_NE(e.text.find(" Mo, il en reste "), std::string::npos) << e.text; }
        EXPECT_EQ(test::treeSnapshot(volume), before);
    }
}
#endif
