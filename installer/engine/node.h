#pragma once
#include <string>

#include "core/error.h"
#include "core/step.h"
#include "engine/settings.h"
#include "platform/run_context.h"

namespace krv {

// First existing of: root\runtime\node\node.exe, node through the search path, each Program
// Files folder's nodejs, the user's Programs\nodejs; else "".
std::string findNode(const std::string& root, const RunContext& ctx);
// npm-cli.js beside node (node_modules\npm) or in ..\lib\node_modules\npm; else "".
std::string npmCli(const std::string& node);

// Where the Node.js stage's steps sit on the whole bar.
struct NodePercents {
    double start;          // "Installation de Node.js…"; the archive's download begins here
    double unpack;         // download ends, extraction begins
    double ready;          // "Node.js détecté" / "Node.js installé"; extraction ends
    double components[2];  // npm install of server, of agent
};

// Finds Node.js (installedAs's own portable copy first), or downloads the portable copy from
// settings.node (its digest checked) and unpacks it into dir\runtime\node, then runs npm install for the server and agent components
// that have a package.json, reporting progress steps at the percentages of `at`. dir is a
// staging folder that becomes installedAs: the texts name paths there. Returns the first
// failure as the whole sentence the user reads; sends no error step.
Error provideNode(const std::string& dir, const std::string& installedAs, const std::string& workDir,
                  const RunContext& ctx, const InstallSettings& settings, const NodePercents& at,
                  const Progress& progress);

}  // namespace krv
