// Unpacks a zip archive with the installer's own unzip: krv_unzip SRC DEST [STRIP]. For the
// extraction benchmark; prints the error and exits 1 on failure.
#include <cstdio>
#include <cstdlib>

#include "engine/unzip.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: krv_unzip SRC DEST [STRIP]\n", stderr);
        return 2;
    }
    const int strip = argc > 3 ? std::atoi(argv[3]) : 0;
    if (krv::Error e = krv::unzip(argv[1], argv[2], strip, "Extraction", krv::Progress())) {
        std::fprintf(stderr, "%s\n", e.text.c_str());
        return 1;
    }
    return 0;
}
