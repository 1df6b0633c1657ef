// Downloads one address into a file with the installer's own download, for scenarios and the
// benchmark. Usage:
//   download_file <url> <dest> [--steps|--sha256]   (--steps prints each progress step's JSON,
//                                                    --sha256 the file's digest once it is in)
//   download_file --sha256 <file>          (only the digest of a file that is there)
//   download_file --idle                   (loads the same program and does nothing: a baseline)
// Exit status 0 on success; 1 with the error on standard error otherwise.
#include <cstdio>

#include "core/step.h"
#include "engine/download.h"
#include "engine/settings.h"
#include "platform/env.h"
#include "platform/crypto.h"

static int printDigest(const std::string& path) {
    std::string hex;
    if (krv::Error e = krv::sha256File(path, hex)) {
        std::fprintf(stderr, "%s\n", e.text.c_str());
        return 1;
    }
    std::printf("%s\n", hex.c_str());
    return 0;
}

int main(int argc, char** argv) {
    krv::hardenDllSearch();  // as the product does: the planting scenario runs this beside planted copies
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    if (args.size() == 1 && args[0] == "--idle") return 0;
    if (args.size() == 2 && args[0] == "--sha256") return printDigest(args[1]);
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
    if (args.size() > 2 && args[2] == "--sha256") return printDigest(args[1]);
    return 0;
}
