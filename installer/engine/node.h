#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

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

// The portable Node.js archive downloaded on a thread of its own, so that it overlaps the
// product's download and extraction on a machine without Node.js. Its progress steps are held
// back (the latest kept) until finish, so that the page's percentages never go back.
class NodeDownload {
public:
    // Starts downloading settings.node's archive into workDir's node.zip when findNode finds no
    // Node.js for installedAs; otherwise does nothing. Its steps cover at's download band.
    NodeDownload(const std::string& installedAs, const std::string& workDir, const RunContext& ctx,
                 const InstallSettings& settings, const NodePercents& at, const Progress& progress);
    NodeDownload(const NodeDownload&) = delete;
    NodeDownload& operator=(const NodeDownload&) = delete;
    // A download still under way is stopped (at its next block) and waited for.
    ~NodeDownload();
    // Lets its steps through, the latest held one first, and waits for the download's end; one
    // that was not started runs now. zip receives the archive's path. The failure (its digest
    // checked too) as the whole sentence the user reads.
    Error finish(std::string& zip);

private:
    struct Gate;
    void run();

    const std::string workDir_;
    const RunContext& ctx_;
    const InstallSettings& settings_;
    const Progress progress_;
    Progress band_;
    std::shared_ptr<Gate> gate_;
    std::atomic<bool> stop_{false};
    Error result_;
    std::thread thread_;
};

// Finds Node.js (installedAs's own portable copy first), or takes the portable copy from
// portable (its digest checked) and unpacks it into dir\runtime\node, then runs npm install for
// the server and agent components that have a package.json, both at once, each its own process
// whose output is kept for its error; a failure of one stops the other and waits for it. Reports
// progress steps at the percentages of `at`. dir is a staging folder that becomes installedAs:
// the texts name paths there. Returns the first failure as the whole sentence the user reads;
// sends no error step.
Error provideNode(const std::string& dir, const std::string& installedAs, const RunContext& ctx,
                  const InstallSettings& settings, const NodePercents& at,
                  const Progress& progress, NodeDownload& portable);

}  // namespace krv
