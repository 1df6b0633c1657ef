// Downloads one address into a file with the installer's own download, for scenarios and the
// benchmark. Usage:
//   download_file <url> <dest> [--steps]   (--steps prints each progress step's JSON)
//   download_file --idle                   (loads the same program and does nothing: a baseline)
// Exit status 0 on success; 1 with the error on standard error otherwise.
#include <cstdio>

#include "core/step.h"
#include "engine/download.h"
#include "engine/settings.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    if (args.size() == 1 && args[0] == "--idle") return 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: download_file <url> <dest> [--steps] | --idle\n");
        return 2;
    }
    krv::Progress progress;
    if (args.size() > 2 && args[2] == "--steps")
        progress = krv::Progress([](const krv::step& s) { std::printf("%s\n", krv::stepJson(s).c_str()); });
    if (krv::Error e = krv::download(args[0], args[1], "Téléchargement", progress.band(5, 35), krv::kDownloadTimeLimit)) {
        std::fprintf(stderr, "%s\n", e.text.c_str());
        return 1;
    }
    return 0;
}
