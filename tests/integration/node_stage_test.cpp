#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "engine/install.h"
#include "engine/node.h"
#include "platform/crypto.h"
#include "install_fixture.h"

using namespace krv;
using test::ServerFixture;

namespace {

// A component folder whose dependency is a local tarball, so npm needs no network.
void component(const std::string& dir, const std::string& name, bool resolvable = true) {
    const std::string c = joinPath({dir, name});
    ASSERT_TRUE(test::succeeded(makeDirs(c)));
    std::string tgz;
    ASSERT_TRUE(test::succeeded(readFile(joinPath({getEnv("KRV_TEST_SERVER_DIR"), "products", "dep-1.0.0.tgz"}), tgz)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({c, "dep-1.0.0.tgz"}), tgz, 0644)));
    const std::string dep = resolvable ? "file:dep-1.0.0.tgz" : "file:absent-1.0.0.tgz";
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({c, "package.json"}),
                           "{\"name\":\"krv-" + name + "\",\"version\":\"1.0.0\",\"dependencies\":{\"dep\":\"" + dep + "\"}}", 0644)));
}

bool installed(const std::string& dir, const std::string& name) {
    return exists(joinPath({dir, name, "node_modules", "dep", "package.json"}));
}

// The stage at the install sequence's own percentages; the error it returns, if any.
Error stage(const std::string& dir, const test::IsolatedUser& user, const InstallSettings& settings,
            const Progress& progress) {
    NodeDownload portable(dir, user.work(), user.ctx, settings, kInstallPercents.node, progress);
    return provideNode(dir, dir, user.ctx, settings, kInstallPercents.node, progress, portable);
}

struct NodeRun {
    ServerFixture server;
    test::IsolatedUser user;
    test::StepRecorder rec;
    std::string dir;
    InstallSettings settings = server.settings();
    explicit NodeRun(bool nodeOnPath)
        : user(test::searchPath(nodeOnPath ? server.nodeDir : "")), dir(user.t / "KRV Stage Forge") {}
    Error provide() { return stage(dir, user, settings, rec.progress()); }
};

// The fixture's Node.js executable alone in binDir, without the npm that lies beside it.
void copyNode(const ServerFixture& server, const std::string& binDir) {
#ifdef _WIN32
    const std::string exe = "node.exe";
#else
    const std::string exe = "node";
#endif
    std::string bytes;
    ASSERT_TRUE(test::succeeded(readFile(joinPath({server.nodeDir, exe}), bytes)));
    ASSERT_TRUE(test::succeeded(makeDirs(binDir)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({binDir, exe}), bytes, 0755)));
}

}  // namespace

// The stage returns its failure and sends no error step: the install sequence turns the error into
// its one error step.
TEST(NodeStage, NpmFailuresAreReturnedWithoutAnErrorStep) {
    struct Case {
        const char* name;
        bool nodeWithoutNpm;
        bool serverBroken;
        std::string wantPrefix;
    } cases[] = {
        {"npm missing beside node", true, false, "npm est introuvable à côté de Node.js."},
        {"npm install fails for server", false, true, "Installation des composants impossible (server) : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture server;
        test::TempDir lone;
        std::string nodeDir = server.nodeDir;
        if (c.nodeWithoutNpm) {
            copyNode(server, lone / "bin");
            nodeDir = lone / "bin";
        }
        test::IsolatedUser user(test::searchPath(nodeDir));
        test::StepRecorder rec;
        const std::string dir = user.t / "app";
        component(dir, "server", !c.serverBroken);
        component(dir, "agent");
        const Error err = stage(dir, user, server.settings(), rec.progress());
        EXPECT_EQ(err.text.rfind(c.wantPrefix, 0), 0u) << err.text;
        const auto steps = rec.steps();
        for (const auto& s : steps) EXPECT_NE(s.kind, StepKind::error) << "the stage sent an error step itself";
        if (c.nodeWithoutNpm) {
            EXPECT_FALSE(installed(dir, "agent"));
            for (const auto& s : steps) EXPECT_NE(s.phase, "Installation des composants (agent)…");
        }
        if (c.serverBroken) {
            // The tail of npm's own output, at most three lines.
            const std::string tail = err.text.substr(c.wantPrefix.size());
            EXPECT_FALSE(tail.empty());
            size_t joins = 0;
            for (size_t at = tail.find(" / "); at != std::string::npos; at = tail.find(" / ", at + 3)) ++joins;
            EXPECT_LE(joins, 2u);
            EXPECT_EQ(tail.find('\n'), std::string::npos);
        }
    }
}

// The portable archive as the server holds it at <root>/<where>/dist/...: its bytes and the
// digest the settings expect, so that only the named fault stops the stage.
void servePortable(NodeRun& s, const std::string& where, const std::string& bytes) {
    const std::string file = joinPath({s.server.root, where, "dist", "v22.20.0", "node-v22.20.0-win-x64.zip"});
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(file))));
    ASSERT_TRUE(test::succeeded(writeFile(file, bytes, 0644)));
    s.settings.node.distBase = s.server.base() + "/" + where;
    ASSERT_TRUE(test::succeeded(sha256File(file, s.settings.node.zipSha256)));
}

TEST(NodeStage, PortableArchiveFaults) {
    std::string noNode;
    ASSERT_TRUE(test::succeeded(readFile(joinPath({getEnv("KRV_TEST_SERVER_DIR"), "products", "noapp.zip"}), noNode)));
    struct Case {
        const char* name;
        const char* where;  // "" = the fixture's own archive; else served there (nothing when bytes is "")
        std::string bytes, want;  // want: the error's start
        bool stopsBeforeExtraction;
        std::string digest = "";  // the digest expected instead of the archive's own
    } cases[] = {
        {"download fails", "absent", "", "Téléchargement de Node.js impossible : le serveur a répondu 404", true},
        {"digest mismatch", "", "", "Téléchargement de Node.js impossible : l'empreinte du fichier", true, std::string(64, '0')},
        {"damaged archive", "damaged", "PK\x03\x04 ceci n'est pas une archive", "Installation de Node.js impossible : ", false},
        {"archive without node.exe", "nonode", noNode, "Node.js n'a pas pu être installé.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRun s(false);
        component(s.dir, "server");
        if (*c.where && c.bytes.empty()) {
            s.settings.node.distBase = s.server.base() + "/" + c.where;
        } else if (*c.where) {
            servePortable(s, c.where, c.bytes);
        }
        if (!c.digest.empty()) s.settings.node.zipSha256 = c.digest;
        const Error e = s.provide();
        EXPECT_EQ(e.text.rfind(c.want, 0), 0u) << e.text;
        EXPECT_GE(e.text.size(), c.want.size());
        for (const auto& st : s.rec.steps()) {
            EXPECT_EQ(st.error, "") << "the stage sent an error step itself";
            EXPECT_NE(st.phase, "Installation des composants (server)…");
        }
        EXPECT_FALSE(installed(s.dir, "server"));
        if (c.stopsBeforeExtraction) {
            EXPECT_FALSE(exists(joinPath({s.dir, "runtime"})));
        }
    }
}

// npm's exact command line, seen by a stand-in npm-cli.js that records it, prints what a failing
// npm may print and exits 3: the error carries the tail of that output as one clean line.
TEST(NodeStage, NpmCommandLineAndItsOutputInTheError) {
    const std::string context = "Installation des composants impossible (server) : ";
    struct Case {
        const char* name;
        std::string output, want;
    } cases[] = {
        // Then its exit code is the only cause there is.
        {"fails without a word", "", context + "npm s'est arrêté sans message, code de sortie 3"},
        // npm on Windows ends its lines with CRLF: no carriage return may reach the error text.
        {"CRLF line ends",
         "npm error code E404\r\nnpm error 404 Not Found\r\nnpm error 404 'x@1' is not in this registry.\r\n"
         "npm error A log\r\n",
         context + "npm error 404 Not Found / npm error 404 'x@1' is not in this registry. / npm error A log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture server;
        test::TempDir lone;
        copyNode(server, lone / "bin");
        ASSERT_TRUE(test::succeeded(makeDirs(joinPath({lone / "bin", "node_modules", "npm", "bin"}))));
        const std::string log = lone / "npm-args.json";
        // exitCode rather than exit(): the output to a pipe is written out before the end.
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({lone / "bin", "node_modules", "npm", "bin", "npm-cli.js"}),
                                              "require('fs').writeFileSync(" + nlohmann::json(log).dump() + ", JSON.stringify("
                                              "{args: process.argv.slice(2), cwd: process.cwd()}));\n"
                                              "process.stderr.write(" + nlohmann::json(c.output).dump() + ");\n"
                                              "process.exitCode = 3;\n",
                                              0644)));
        test::IsolatedUser user(test::searchPath(lone / "bin"));
        test::StepRecorder rec;
        const std::string dir = user.t / "app";
        component(dir, "server");
        const Error err = stage(dir, user, server.settings(), rec.progress());
        EXPECT_EQ(err.text, c.want);
        std::string recorded;
        ASSERT_TRUE(test::succeeded(readFile(log, recorded)));
        const auto got = nlohmann::json::parse(recorded);
        EXPECT_EQ(got["args"], nlohmann::json::array({"install", "--omit=dev", "--no-audit", "--no-fund"}));
        EXPECT_EQ(got["cwd"].get<std::string>(), joinPath({dir, "server"}));
    }
}

// Both npm runs at once, under the real Node.js, with a stand-in npm-cli.js for each run: the one held
// runs until it is stopped, through a child of its own that rewrites a beat file; the other one
// fails once the held one has started. The failure is the one reported, the held run and its
// child are ended before the stage returns, and the steps keep their order.
TEST(NodeStage, BothComponentsAtOnceAndAFailureStopsTheOther) {
    const char* const standIn = R"js(const fs = require('fs'), path = require('path');
const name = path.basename(process.cwd()), other = name === 'server' ? 'agent' : 'server';
if (process.argv[2] !== 'install') {
  console.log('https://registry.npmjs.org/');  // the registry asked for before the install
} else if (fs.existsSync('fail')) {
  const until = Date.now() + 60000;
  const wait = () => {
    if (fs.existsSync(path.join('..', other, 'started')) || Date.now() > until) {
      process.stderr.write('npm error a\nnpm error b\nnpm error ' + name + '\n');
      process.exitCode = 1;
    } else setTimeout(wait, 50);
  };
  wait();
} else {
  // Both end by themselves in the end: a stop that never comes fails the test, not hangs it.
  require('child_process').spawn(process.execPath,
    ['-e', "const t = setInterval(() => require('fs').writeFileSync('beat', String(Date.now())), 50); setTimeout(() => clearInterval(t), 90000)"],
    {stdio: 'ignore'});
  const started = () => fs.existsSync('beat') ? fs.writeFileSync('started', '') : setTimeout(started, 50);
  started();
  setTimeout(() => {}, 90000);
}
)js";
    for (const char* failing : {"agent", "server"}) {
        SCOPED_TRACE(failing);
        ServerFixture server;
        test::TempDir lone;
        copyNode(server, lone / "bin");
        ASSERT_TRUE(test::succeeded(makeDirs(joinPath({lone / "bin", "node_modules", "npm", "bin"}))));
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({lone / "bin", "node_modules", "npm", "bin", "npm-cli.js"}), standIn, 0644)));
        test::IsolatedUser user(test::searchPath(lone / "bin"));
        test::StepRecorder rec;
        const std::string dir = user.t / "app";
        for (const char* name : {"server", "agent"}) {
            ASSERT_TRUE(test::succeeded(makeDirs(joinPath({dir, name}))));
            ASSERT_TRUE(test::succeeded(writeFile(joinPath({dir, name, "package.json"}), "{}", 0644)));
        }
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({dir, failing, "fail"}), "", 0644)));
        const std::string held = std::string(failing) == "agent" ? "server" : "agent";

        const Error err = stage(dir, user, server.settings(), rec.progress());
        EXPECT_EQ(err.text, std::string("Installation des composants impossible (") + failing +
                                ") : npm error a / npm error b / npm error " + failing);
        const std::string beat = joinPath({dir, held, "beat"});
        std::string before, after;
        ASSERT_TRUE(test::succeeded(readFile(beat, before))) << "the held run never started its child";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(test::succeeded(readFile(beat, after)));
        EXPECT_EQ(before, after) << "the held run's child still runs";
        const auto steps = rec.steps();
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[1].phase, "Installation des composants (server)…");
        EXPECT_EQ(steps[1].percent, 82);
        EXPECT_EQ(steps[2].phase, "Installation des composants (agent)…");
        EXPECT_EQ(steps[2].percent, 88);
    }
}

// With the real npm: a devDependency is not installed, the dependency is.
TEST(NodeStage, DevDependenciesAreLeftOut) {
    NodeRun s(true);
    component(s.dir, "server");
    const std::string c = joinPath({s.dir, "server"});
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({c, "package.json"}),
                                          "{\"name\":\"krv-server\",\"version\":\"1.0.0\","
                                          "\"dependencies\":{\"dep\":\"file:dep-1.0.0.tgz\"},"
                                          "\"devDependencies\":{\"devdep\":\"file:dep-1.0.0.tgz\"}}",
                                          0644)));
    ASSERT_TRUE(test::succeeded(s.provide()));
    EXPECT_TRUE(installed(s.dir, "server"));
    EXPECT_FALSE(exists(joinPath({c, "node_modules", "devdep"})));
}

TEST(NodeStage, ComponentsWithoutPackageJsonAreSkipped) {
    NodeRun s(true);
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({s.dir, "server"}))));  // folder without package.json
    ASSERT_TRUE(test::succeeded(s.provide()));
    const auto steps = s.rec.steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].phase, "Node.js détecté");
    // Nothing made for either: not a node_modules in the bare folder, not the absent agent.
    EXPECT_FALSE(exists(joinPath({s.dir, "server", "node_modules"})));
    EXPECT_FALSE(exists(joinPath({s.dir, "agent"})));
}
