// load_library <name>: loads a library by its bare name the way the loader resolves an import
// (the program's own folder first), as a program that imports it would: the planting scenario's
// proof that its planted copies are found at all. Prints "loaded" or "absent". Windows only.
#include <windows.h>

#include <cstdio>

#include "platform/env.h"
#include "platform/win32/utf16.h"

int main(int argc, char** argv) {
    const auto args = krv::commandLineArgs(argc, argv);
    if (args.size() != 1) return 2;
    std::printf("%s\n", LoadLibraryW(krv::toWide(args[0]).c_str()) ? "loaded" : "absent");
    return 0;
}
