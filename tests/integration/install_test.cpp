#include <gtest/gtest.h>

#include <stdexcept>

#include "core/product.h"
#include "engine/install.h"
#include "install_fixture.h"
#include "integration/shortcut.h"
#include "integration/stop_app.h"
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
    std::string dir;
    InstallSettings settings = server.settings();
    explicit InstallRun(bool nodeOnPath = true)
        : user(test::searchPath(nodeOnPath ? server.nodeDir : "")), dir(joinPath({user.t / "Jeux d’hiver", "KRV Stage Forge"})) {
        server.pointServerTo("127.0.0.1:" + server.port);
    }
    // The steps sent; returned receives what install returned.
    std::vector<step> install(const std::string& product) {
        server.serveProduct(product);
        test::StepRecorder rec;
        returned = krv::install(dir, user.ctx, settings, rec.progress());
        return rec.steps();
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
    for (const auto& s : steps) {
        EXPECT_GE(s.percent, last) << s.phase;
        last = s.percent;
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
        "Node.js détecté" + at(80) + "Node.js déjà présent : " + findNode(r.dir, r.user.ctx),
        "Installation des composants (server)…" + at(82) + "npm install — server",
        "Installation des composants (agent)…" + at(88) + "npm install — agent",
        "Création des raccourcis…" + at(94) + "Bureau et menu Démarrer",
        "Finalisation…" + at(97) + "Inscription dans « Applications et fonctionnalités »",
        "Installation terminée" + at(100) + "KRV Stage Forge est installé dans " + r.dir,
    };
    EXPECT_EQ(fixed, want);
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

    // PowerShell stopped the installed folder's Node.js, then wrote both shortcuts into folders
    // the sequence made.
    const std::string target = joinPath({r.dir, kAppExe});
    const auto lnks = shortcutPaths(r.user.ctx.user);
    ASSERT_EQ(lnks.size(), 2u);
    const std::vector<std::vector<std::string>> wantCalls = {
        test::PowershellStandIn::argsFor(stopScript(r.dir)),
        test::PowershellStandIn::argsFor(shortcutScript(lnks[0], target, r.dir, target)),
        test::PowershellStandIn::argsFor(shortcutScript(lnks[1], target, r.dir, target)),
    };
    EXPECT_EQ(ps.calls(), wantCalls);
    for (const std::string& lnk : lnks) EXPECT_TRUE(exists(pathDir(lnk))) << lnk;
#ifdef _WIN32
    expectRegistered(r.dir);
#endif
}

TEST(Install, StoppingErrorsLeaveTheRightState) {
    struct Case {
        const char* name;
        const char* product;
        bool dirIsFile;
        bool serverDown;
        bool otherNodeDigest;  // no Node.js on the machine, and the portable one is not the published build
        std::string wantPrefix;
        size_t stepsBeforeError;  // 0: do not check
        bool zipKept;
        ErrorKind kind;
    } cases[] = {
        {"install folder is a file", "full", true, false, false, "Création du dossier impossible : ", 1, false,
         ErrorKind::other},
        {"server unreachable", "full", false, true, false, "Téléchargement impossible : ", 2, false,
         ErrorKind::network},
        {"archive is not a zip", "notzip", false, false, false, "Décompression impossible : ", 0, true,
         ErrorKind::other},
        {"archive without the application", "noapp", false, false, false,
         "Décompression impossible : l'archive ne contient pas KRV Stage Forge.exe", 0, true, ErrorKind::other},
        // The Node.js stage words its failure; the sequence alone sends it, as the one error step.
        {"portable Node.js with another digest", "full", false, false, true,
         "Téléchargement de Node.js impossible : l'empreinte du fichier", 0, true, ErrorKind::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRun r(!c.otherNodeDigest);
        if (c.otherNodeDigest) r.settings.node.zipSha256 = std::string(64, '0');
        if (c.dirIsFile) {
            ASSERT_TRUE(test::succeeded(makeDirs(pathDir(r.dir))));
            ASSERT_TRUE(test::succeeded(writeFile(r.dir, "not a folder", 0644)));
        }
        if (c.serverDown) r.server.pointServerTo("127.0.0.1:1");
        const auto steps = r.install(c.product);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(errorCount(steps), 1);
        const step& err = steps.back();
        EXPECT_EQ(err.error.rfind(c.wantPrefix, 0), 0u) << err.error;
        // The returned failure is the one sent, with its class for the exit status.
        EXPECT_EQ(r.returned.text, err.error);
        EXPECT_EQ(r.returned.kind, c.kind);
        EXPECT_TRUE(err.phase.empty() && err.detail.empty() && err.dir.empty() && err.kind == StepKind::error && err.percent == 0);
        if (c.stepsBeforeError) {
            EXPECT_EQ(steps.size(), c.stepsBeforeError + 1);
        }
        EXPECT_EQ(exists(joinPath({r.user.work(), "logiciel.zip"})), c.zipKept);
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
        if (update) ASSERT_TRUE(test::succeeded(makeDirs(r.dir)) && test::succeeded(writeFile(app, "MZ ancienne", 0755)));
        const auto steps = r.install("noapp");
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(errorCount(steps), 1);
        EXPECT_EQ(steps.back().error, "Décompression impossible : l'archive ne contient pas KRV Stage Forge.exe");
        EXPECT_EQ(steps[steps.size() - 2].phase, "Installation des fichiers…");
        EXPECT_FALSE(exists(joinPath({r.dir, "server"})));  // nothing extracted
        EXPECT_FALSE(exists(joinPath({r.dir, kUninstallerExe})));
        std::string kept;
        EXPECT_EQ(readFile(app, kept).ok(), update);
        if (update) EXPECT_EQ(kept, "MZ ancienne");
#ifdef _WIN32
        EXPECT_EQ(readUserRegString(kRegSubkey, "InstallLocation"), "");
#endif
    }
}

// The registration's uninstall command names the uninstaller copy: when it cannot be written
// the run ends in an error step, and nothing is registered.
TEST(Install, UninstallerCopyThatCannotBeWrittenIsAnErrorStep) {
    InstallRun r;
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({r.dir, kUninstallerExe}))));  // a folder in its place
    const auto steps = r.install("full");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(errorCount(steps), 1);
    EXPECT_EQ(steps.back().error.rfind("Copie du programme de désinstallation impossible : ", 0), 0u)
        << steps.back().error;
    EXPECT_EQ(steps[steps.size() - 2].phase, "Finalisation…");
    for (const auto& s : steps) EXPECT_NE(s.kind, StepKind::final);
#ifdef _WIN32
    EXPECT_EQ(readUserRegString(kRegSubkey, "InstallLocation"), "");
#endif
}

TEST(Install, FaultInsideACalledFunctionBecomesOneErrorStep) {
    InstallRun r;
    r.server.serveProduct("full");
    std::vector<step> got;
    bool thrown = false;
    const Error failed = install(r.dir, r.user.ctx, r.server.settings(), Progress([&](const step& s) {
                got.push_back(s);
                if (!thrown && s.phase == "Installation des fichiers…") {
                    thrown = true;
                    throw std::runtime_error("panne simulée");
                }
            }));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(errorCount(got), 1);
    EXPECT_EQ(failed.text, got.back().error);
    EXPECT_NE(got.back().error.find("panne simulée"), std::string::npos) << got.back().error;
    EXPECT_EQ(failed.text, got.back().error);
    for (const auto& s : got) EXPECT_NE(s.kind, StepKind::final);
}

TEST(Install, SecondRunIntoTheSameFolderUpdatesInPlace) {
    InstallRun r(false);  // no Node.js on the machine: the first run installs the portable copy
    auto first = r.install("full");
    ASSERT_TRUE(!first.empty() && first.back().kind == StepKind::final) << (first.empty() ? "" : first.back().error);
    const std::string marker = joinPath({r.dir, "mes-reglages.json"});
    ASSERT_TRUE(test::succeeded(writeFile(marker, "{}", 0644)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({r.dir, "server", "index.js"}), "ancien", 0644)));

    auto second = r.install("full");
    ASSERT_TRUE(!second.empty() && second.back().kind == StepKind::final) << (second.empty() ? "" : second.back().error);
    bool foundPortable = false;
    for (const auto& s : second)
        foundPortable |= s.detail == "Node.js déjà présent : " + joinPath({r.dir, "runtime", "node", "node.exe"});
    EXPECT_TRUE(foundPortable);
    std::string index;
    ASSERT_TRUE(test::succeeded(readFile(joinPath({r.dir, "server", "index.js"}), index)));
    EXPECT_NE(index, "ancien");       // overwritten
    EXPECT_TRUE(exists(marker));      // other files stay
#ifdef _WIN32
    expectRegistered(r.dir);
#endif
}
