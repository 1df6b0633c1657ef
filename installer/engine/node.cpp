/*
 * Finds a usable Node.js or unpacks a portable copy, then runs npm install for the components.
 * NodeDownload may start fetching the archive as soon as it is constructed, while provideNode
 * calls finish only when it finds no Node.js itself. The download's progress goes through a Gate
 * that holds back all but the latest step until finish opens it. NodeDownload keeps references to
 * its context and settings, so both must outlive it.
 */
#include "engine/node.h"

#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include "core/product.h"
#include "core/text.h"
#include "engine/download.h"
#include "engine/unzip.h"
#include "platform/fs.h"
#include "platform/crypto.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/proxy.h"

namespace krv {

namespace {

// The portable archive is code we are about to run: it must be the published build.
Error checkDigest(const std::string& zip, const std::string& want) {
    std::string got;
    if (Error e = sha256File(zip, got)) return e;
    if (!equalFold(got, want))
        return Error("l'empreinte du fichier téléchargé ne correspond pas à celle attendue (" + got + ")");
    return {};
}

}  // namespace

std::string findNode(const std::string& root, const RunContext& ctx) {
    std::vector<std::string> candidates = {joinPath({root, "runtime", "node", "node.exe"}), findCommand(ctx, "node")};
    for (const std::string& base : ctx.programFiles) candidates.push_back(joinPath({base, "nodejs", "node.exe"}));
    if (!ctx.user.programs.empty()) candidates.push_back(joinPath({ctx.user.programs, "nodejs", "node.exe"}));
    // The order of the list is the priority. The search path's slot can be empty, so it is tested
    // before exists.
    for (const auto& c : candidates)
        if (!c.empty() && exists(c)) return c;
    return {};
}

// Tries two layouts in turn: for a node in runtime\node, first runtime\node\node_modules\npm, then
// runtime\lib\node_modules\npm.
std::string npmCli(const std::string& node) {
    const std::string d = pathDir(node);
    for (const auto& c : {joinPath({d, "node_modules", "npm", "bin", "npm-cli.js"}),
                          joinPath({pathDir(d), "lib", "node_modules", "npm", "bin", "npm-cli.js"})})
        if (exists(c)) return c;
    return {};
}

// Shared between the NodeDownload and the callback inside band_; m guards both open and held.
struct NodeDownload::Gate {
    std::mutex m;
    bool open = false;
    std::optional<step> held;
};

NodeDownload::NodeDownload(const std::string& installedAs, const std::string& workDir, const RunContext& ctx,
                           const InstallSettings& settings, const NodePercents& at, const Progress& progress)
    : workDir_(workDir), ctx_(ctx), settings_(settings), progress_(progress), gate_(std::make_shared<Gate>()) {
    // The callback captures the gate and progress by value, not this, so copies of band_ do not
    // depend on the NodeDownload's lifetime.
    band_ = Progress(
                [gate = gate_, progress](const step& s) {
                    std::lock_guard<std::mutex> lock(gate->m);
                    if (gate->open) progress.send(s);
                    else gate->held = s;
                })
                .band(at.start, at.unpack);
    // Started last, once band_ is set, because run uses it at once on the other thread.
    if (findNode(installedAs, ctx).empty()) thread_ = std::thread([this] { run(); });
}

// The flag must be set before the join, or the wait would last as long as the download. Destroying
// a thread still joinable would end the program.
NodeDownload::~NodeDownload() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// Runs either on thread_ or, from finish, on the caller's thread; never on both, so result_ needs
// no lock.
void NodeDownload::run() {
    const NodeSource& src = settings_.node;
    // With version v22.20.0 the path after distBase is /dist/v22.20.0/node-v22.20.0-win-x64.zip.
    const std::string url = src.distBase + "/dist/" + src.version + "/node-" + src.version + "-win-x64.zip";
    const std::string zip = joinPath({workDir_, "node.zip"});
    DownloadTiming timing = downloadTiming(ctx_, settings_);
    timing.stop = &stop_;
    result_ = download(url, zip, "Téléchargement de Node.js", band_, timing);
    if (result_.ok()) result_ = checkDigest(zip, src.zipSha256);
}

Error NodeDownload::finish(std::string& zip) {
    {
        std::lock_guard<std::mutex> lock(gate_->m);
        gate_->open = true;
        // Sent while the lock is held: the download thread cannot slip a newer step in before this
        // older one.
        if (gate_->held) progress_.send(*gate_->held);
    }
    // Joining makes result_ readable here. Call finish once: after the join a second call would
    // find no thread and download again.
    if (thread_.joinable()) thread_.join();
    else run();
    zip = joinPath({workDir_, "node.zip"});
    return result_ ? result_.within("Téléchargement de Node.js impossible") : Error();
}

namespace {

// One component's npm install, on a thread of its own; a fault on the way stops it and waits.
struct NpmRun {
    std::string name;
    std::atomic<bool> stop{false};
    RunResult result;
    bool stopped = false;  // ended by us, because the other one failed
    std::thread thread;
    ~NpmRun() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// Uses the last three lines of npm's output; failing that, the exit code, or the run's own error
// text when that code is 0.
Error npmFailure(const NpmRun& run) {
    const RunResult& r = run.result;
    // Silent npm: its exit code is then the only cause there is.
    std::string cause = trim(lastLines(r.output, 3));
    if (cause.empty())
        cause = r.exitCode != 0 ? "npm s'est arrêté sans message, code de sortie " + std::to_string(r.exitCode) : r.error.text;
    return Error(cause).withKind(ErrorKind::npm).within("Installation des composants impossible (" + run.name + ")");
}

}  // namespace

Error provideNode(const std::string& dir, const std::string& installedAs, const RunContext& ctx,
                  const InstallSettings& settings, const NodePercents& at,
                  const Progress& progress, NodeDownload& portable) {
    // The installed portable copy serves the new version as it is: it stays where it is through
    // the switch, so it is neither downloaded nor copied again.
    std::string node = findNode(installedAs, ctx);
    if (!node.empty()) {
        progress.say("Node.js détecté", at.ready, "Node.js déjà présent : " + node);
    } else {
        // Sent before finish opens the gate, so the stage's starting percentage precedes the
        // download's steps.
        progress.say("Installation de Node.js…", at.start, "Node.js n'est pas sur ce PC : installation d'une copie portable");
        std::string zip;
        if (Error e = portable.finish(zip)) return e;
        if (Error u = unzip(zip, joinPath({dir, "runtime", "node"}), 1, "Installation de Node.js…",
                            progress.band(at.unpack, at.ready), ctx.log))
            return u.within("Installation de Node.js impossible");
        // Looked up under dir, where the archive was just unpacked, not under installedAs.
        node = findNode(dir, ctx);
        if (node.empty()) return Error("Node.js n'a pas pu être installé.");
        progress.say("Node.js installé", at.ready,
                     "Node.js " + settings.node.version + " (copie portable, rien n'est modifié ailleurs sur le PC)");
    }

    const std::string npm = npmCli(node);
    if (npm.empty()) return Error("npm est introuvable à côté de Node.js.");
    // The components share nothing but npm's cache, which takes two npm at once.
    std::mutex m;
    // m and failed are declared before runs, hence destroyed after it: the threads that runs joins
    // on an early exit still use them.
    bool failed = false;
    std::array<NpmRun, 2> runs;
    for (int i = 0; i < 2; ++i) {
        NpmRun& run = runs[i];
        run.name = kComponents[i];
        const std::string c = joinPath({dir, run.name});
        // A component passed over here keeps an unstarted thread, which the join loop below skips.
        if (!exists(joinPath({c, "package.json"}))) continue;
        // npm goes out by itself, to the registry its configuration names: it gets the proxy our
        // own downloads would use for that address, and the system's roots.
        const EnvVars network = npmNetworkEnv(ctx, c, node, npm);
        std::string via;
        for (const auto& [variable, value] : network)
            if (variable == "HTTPS_PROXY") via = " (proxy " + proxyHostPort(value) + ")";
        {
            // The first npm may already have failed; the second is then neither announced nor
            // started.
            std::lock_guard<std::mutex> lock(m);
            if (failed) break;
        }
        progress.say("Installation des composants (" + run.name + ")…", at.components[i], "npm install — " + run.name + via);
        // c and network are copied because they end with this iteration, and self is a copied
        // pointer into runs. What is captured by reference lives until the threads are joined.
        run.thread = std::thread([&, self = &run, c, network] {
            RunResult r = runIn(ctx, c, node, {npm, "install", "--omit=dev", "--no-audit", "--no-fund"}, network, &self->stop);
            std::lock_guard<std::mutex> lock(m);
            // Read under the lock before this run can raise the flags. If server fails first, it
            // records stopped as false and then sets both flags; agent, ending later, records true
            // and its error is not taken for the cause.
            self->stopped = self->stop;
            self->result = std::move(r);
            if (self->result.error && !self->stopped) {
                failed = true;
                for (NpmRun& other : runs) other.stop = true;
            }
        });
    }
    for (NpmRun& run : runs)
        if (run.thread.joinable()) run.thread.join();
    // At most one run matches, since the first failure marks the other as stopped. Results are
    // read without the lock because both threads have ended.
    for (const NpmRun& run : runs)
        if (run.result.error && !run.stopped) return npmFailure(run);
    return {};
}

}  // namespace krv
