#include <cstdlib>

#include "core/args.h"
#include "modes/runtime_bootstrap.h"
#include "modes/setup.h"
#include "modes/uninstall.h"
#include "platform/env.h"

// The run modes, one file each in modes/: uninstall, setup (the installer window), and the
// web-view runtime bootstrap when the window cannot be made.
int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    if (krv::uninstallSwitch(args))
        krv::uninstall(krv::uninstallOptions(args));
    else if (krv::runSetup(args) == krv::SetupEnd::noWebView)
        krv::runRuntimeBootstrap();
    // At once, even while an install worker still reports: nothing static is torn down under it.
    std::_Exit(0);
}

#ifdef _WIN32
// The default handler of an uncaught exception prints its demangled type to a console this
// window program does not have, and brings a 50 KB demangler into the exe for it.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
