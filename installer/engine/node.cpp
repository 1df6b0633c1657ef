#include "engine/node.h"

#include <vector>

#include "build_config.h"
#include "core/step.h"
#include "core/text.h"
#include "engine/download.h"
#include "engine/unzip.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/hash.h"
#include "platform/path.h"
#include "platform/process.h"

namespace krv {

std::string nodeDistBase = KRV_NODE_DIST_BASE;
std::string nodeZipSha256 = KRV_NODE_ZIP_SHA256;

namespace {

constexpr const char* kNodeVersion = "v22.20.0";

void fail(const std::string& text) { send(step{"", 0, "", false, text, ""}); }

// The portable archive is code we are about to run: it must be the published build.
Error checkDigest(const std::string& zip) {
    std::string got;
    if (Error e = sha256File(zip, got)) return e;
    if (!equalFold(got, nodeZipSha256))
        return Error("l'empreinte du fichier téléchargé ne correspond pas à celle attendue (" + got + ")");
    return {};
}

}  // namespace

std::string findNode(const std::string& root) {
    std::vector<std::string> candidates = {joinPath({root, "runtime", "node", "node.exe"}), findCommand("node")};
    // An unset variable would leave a path relative to the current folder, which is not a place
    // Node.js is installed in (and may be Downloads): skip it.
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"})
        if (std::string base = getEnv(var); !base.empty()) candidates.push_back(joinPath({base, "nodejs", "node.exe"}));
    if (std::string local = getEnv("LOCALAPPDATA"); !local.empty())
        candidates.push_back(joinPath({local, "Programs", "nodejs", "node.exe"}));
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

std::string lastLines(const std::string& s, size_t n) {
    const std::string t = trim(s);
    if (t.empty()) return {};
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t end = t.find('\n', start);
        lines.push_back(t.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string out;
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
        if (!out.empty()) out += " / ";
        out += lines[i];
    }
    return out;
}

bool provideNode(const std::string& dir, const std::string& workDir) {
    std::string node = findNode(dir);
    if (!node.empty()) {
        say("Node.js détecté", 80, "Node.js déjà présent : " + node);
    } else {
        say("Installation de Node.js…", 56, "Node.js n'est pas sur ce PC : installation d'une copie portable");
        const std::string zip = joinPath({workDir, "node.zip"});
        const std::string url = nodeDistBase + "/dist/" + kNodeVersion + "/node-" + kNodeVersion + "-win-x64.zip";
        Error e = download(url, zip, "Téléchargement de Node.js", 56, 74);
        if (!e) e = checkDigest(zip);
        if (e) {
            fail("Téléchargement de Node.js impossible : " + e.text);
            return false;
        }
        if (Error u = unzip(zip, joinPath({dir, "runtime", "node"}), 1, "Installation de Node.js…", 74, 80)) {
            fail("Installation de Node.js impossible : " + u.text);
            return false;
        }
        node = findNode(dir);
        if (node.empty()) {
            fail("Node.js n'a pas pu être installé.");
            return false;
        }
        say("Node.js installé", 80, "Node.js v22.20.0 (copie portable, rien n'est modifié ailleurs sur le PC)");
    }

    const std::string npm = npmCli(node);
    if (npm.empty()) {
        fail("npm est introuvable à côté de Node.js.");
        return false;
    }
    const char* components[] = {"server", "agent"};
    for (int i = 0; i < 2; ++i) {
        const std::string name = components[i];
        const std::string c = joinPath({dir, name});
        if (!exists(joinPath({c, "package.json"}))) continue;
        say("Installation des composants (" + name + ")…", 82 + 6 * i, "npm install — " + name);
        RunResult r = runIn(c, node, {npm, "install", "--omit=dev", "--no-audit", "--no-fund"});
        if (r.error) {
            fail("Installation des composants impossible (" + name + ") : " + trim(lastLines(r.output, 3)));
            return false;
        }
    }
    return true;
}

}  // namespace krv
