#include "engine/node.h"

#include <vector>

#include "core/product.h"
#include "core/text.h"
#include "engine/download.h"
#include "engine/unzip.h"
#include "platform/fs.h"
#include "platform/hash.h"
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
    for (const auto& c : candidates)
        if (!c.empty() && exists(c)) return c;
    return {};
}

std::string npmCli(const std::string& node) {
    const std::string d = pathDir(node);
    for (const auto& c : {joinPath({d, "node_modules", "npm", "bin", "npm-cli.js"}),
                          joinPath({pathDir(d), "lib", "node_modules", "npm", "bin", "npm-cli.js"})})
        if (exists(c)) return c;
    return {};
}

Error provideNode(const std::string& dir, const std::string& installedAs, const std::string& workDir,
                  const RunContext& ctx, const InstallSettings& settings, const NodePercents& at,
                  const Progress& progress) {
    // The installed portable copy serves the new version as it is: it stays where it is through
    // the switch, so it is neither downloaded nor copied again.
    std::string node = findNode(installedAs, ctx);
    if (!node.empty()) {
        progress.say("Node.js détecté", at.ready, "Node.js déjà présent : " + node);
    } else {
        progress.say("Installation de Node.js…", at.start, "Node.js n'est pas sur ce PC : installation d'une copie portable");
        const NodeSource& src = settings.node;
        const std::string zip = joinPath({workDir, "node.zip"});
        const std::string url = src.distBase + "/dist/" + src.version + "/node-" + src.version + "-win-x64.zip";
        Error e = download(url, zip, "Téléchargement de Node.js", progress.band(at.start, at.unpack),
                           downloadTiming(ctx, settings));
        if (e.ok()) e = checkDigest(zip, src.zipSha256);
        if (e) return e.within("Téléchargement de Node.js impossible");
        if (Error u = unzip(zip, joinPath({dir, "runtime", "node"}), 1, "Installation de Node.js…",
                            progress.band(at.unpack, at.ready), ctx.log))
            return u.within("Installation de Node.js impossible");
        node = findNode(dir, ctx);
        if (node.empty()) return Error("Node.js n'a pas pu être installé.");
        progress.say("Node.js installé", at.ready,
                     "Node.js " + src.version + " (copie portable, rien n'est modifié ailleurs sur le PC)");
    }

    const std::string npm = npmCli(node);
    if (npm.empty()) return Error("npm est introuvable à côté de Node.js.");
    for (int i = 0; i < 2; ++i) {
        const std::string name = kComponents[i];
        const std::string c = joinPath({dir, name});
        if (!exists(joinPath({c, "package.json"}))) continue;
        // npm goes out by itself, to the registry its configuration names: it gets the proxy our
        // own downloads would use for that address, and the system's roots.
        const EnvVars network = npmNetworkEnv(ctx, c, node, npm);
        std::string via;
        for (const auto& [variable, value] : network)
            if (variable == "HTTPS_PROXY") via = " (proxy " + proxyHostPort(value) + ")";
        progress.say("Installation des composants (" + name + ")…", at.components[i], "npm install — " + name + via);
        RunResult r = runIn(ctx, c, node, {npm, "install", "--omit=dev", "--no-audit", "--no-fund"}, network);
        if (r.error) {
            // Silent npm: its exit code is then the only cause there is.
            std::string cause = trim(lastLines(r.output, 3));
            if (cause.empty())
                cause = r.exitCode != 0 ? "npm s'est arrêté sans message, code de sortie " + std::to_string(r.exitCode)
                                        : r.error.text;
            return Error(cause).withKind(ErrorKind::npm).within("Installation des composants impossible (" + name + ")");
        }
    }
    return {};
}

}  // namespace krv
