// Test driver: runs the install sequence with a recording step sink that prints every step as
// one JSON line, the way the page would receive them.
//   install_driver <dir> [--node-base URL] [--node-sha256 HEX]
#include <cstdio>
#include <optional>
#include <string>

#include "core/args.h"
#include "core/step.h"
#include "engine/install.h"
#include "engine/install_folder.h"
#include "engine/settings.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    const std::vector<std::string> a = krv::commandLineArgs(argc, argv);
    if (a.empty()) {
        std::fprintf(stderr, "usage: install_driver <dir> [--node-base URL] [--node-sha256 HEX]\n");
        return 2;
    }
    krv::InstallSettings settings = krv::setupSettings();
    if (auto base = krv::argValue(a, "--node-base"); !base.empty()) settings.node.distBase = base;
    if (auto sha = krv::argValue(a, "--node-sha256"); !sha.empty()) settings.node.zipSha256 = sha;
    const krv::Progress printed([](const krv::step& s) {
        std::string line = krv::stepJson(s) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    });
    krv::RunContext ctx;
    if (krv::Error e = krv::readRunContext(ctx, krv::SetupLog())) {
        std::fprintf(stderr, "%s\n", e.text.c_str());
        return 2;
    }
    std::optional<krv::InstallFolder> folder;
    if (krv::Error refused = krv::checkInstallFolder({a[0], krv::FolderSource::commandLine, ""}, ctx, folder))
        printed.send(krv::errorStep(refused.text));
    else
        krv::ignore(krv::install(*folder, ctx, settings, printed));
    return 0;
}
