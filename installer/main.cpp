#include "core/args.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    krv::hardenDllSearch();
    krv::setArgs(krv::commandLineArgs(argc, argv));
    return 0;
}
