// Test driver: runs the install sequence with a recording step sink that prints every step as
// one JSON line, the way the page would receive them.
//   install_driver <dir> [--node-base URL] [--node-sha256 HEX]
#include <cstdio>
#include <string>

#include "core/args.h"
#include "core/step.h"
#include "engine/install.h"
#include "engine/node.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    krv::setArgs(krv::commandLineArgs(argc, argv));
    const auto& a = krv::args();
    if (a.empty()) {
        std::fprintf(stderr, "usage: install_driver <dir> [--node-base URL] [--node-sha256 HEX]\n");
        return 2;
    }
    if (auto base = krv::argValue("--node-base"); !base.empty()) krv::nodeDistBase = base;
    if (auto sha = krv::argValue("--node-sha256"); !sha.empty()) krv::nodeZipSha256 = sha;
    krv::setStepSink([](const krv::step& s) {
        std::string line = krv::stepJson(s) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    });
    krv::install(a[0]);
    return 0;
}
