#include <cstdlib>

#include "core/args.h"
#include "modes/headless.h"
#include "modes/recovery.h"
#include "modes/runtime_bootstrap.h"
#include "modes/setup.h"
#include "modes/uninstall.h"
#include "platform/env.h"
#include "platform/setup_log.h"

// The run modes, one file each in modes/: uninstall, headless install, setup (the installer
// window), and the web-view runtime bootstrap when the window cannot be made.
int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    const krv::SetupLog log;
    int status = 0;
    log.start(krv::uninstallSwitch(args) ? "désinstallation"
              : krv::headlessSwitch(args) ? "installation sans fenêtre"
                                          : "fenêtre",
              args);
    krv::recoverInterruptedRuns(args, log);
    if (krv::uninstallSwitch(args)) {
        krv::uninstall(krv::uninstallOptions(args), log);
    } else if (krv::headlessSwitch(args)) {
        status = krv::runHeadless(args, krv::setupSettings(), log);
    } else {
        if (krv::runSetup(args, log) == krv::SetupEnd::noWebView) {
            log.line("WebView2 absent : proposition de l'installer");
            krv::runRuntimeBootstrap(log);
        }
    }
    // At once, even while an install worker still reports: nothing static is torn down under it.
    std::_Exit(status);
}

#ifdef _WIN32
// The default handler of an uncaught exception prints its demangled type to a console this
// window program does not have, and brings a 50 KB demangler into the exe for it.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
