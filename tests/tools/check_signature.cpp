// check_signature <file> <signer>: prints "ok" or the refusal's text, as the runtime bootstrap
// would see it.
#include <cstdio>

#include "platform/env.h"
#include "platform/signature.h"

int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const auto args = krv::commandLineArgs(argc, argv);
    if (args.size() != 2) return 2;
    const krv::Error e = krv::checkSignature(args[0], args[1]);
    std::printf("%s\n", e ? e.text.c_str() : "ok");
    return 0;
}
