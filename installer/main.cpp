#include <cstdlib>

#include "core/args.h"
#include "page/entry.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    krv::hardenDllSearch();
    krv::setArgs(krv::commandLineArgs(argc, argv));
    // At once, even while an install worker still reports: nothing static is torn down under it.
    std::_Exit(krv::runEntry());
}
