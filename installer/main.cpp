#include <cstdlib>

#include "core/args.h"
#include "modes/headless.h"
#include "modes/runtime_bootstrap.h"
#include "modes/setup.h"
#include "modes/uninstall.h"
#include "platform/env.h"
#include "platform/run_context.h"
#include "platform/setup_log.h"

// The run modes, one file each in modes/: uninstall, headless install, setup (the installer
// window), and the web-view runtime bootstrap when the window cannot be made.
int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    const krv::SetupLog log;
    krv::RunContext ctx;
    // Without the user's folders no folder could be checked against them.
    if (krv::Error e = krv::readRunContext(ctx, log)) {
        log.line(e.text);
        krv::writeStderr("Erreur : " + e.text + "\n");
        std::_Exit(1);
    }
    int status = 0;
    if (krv::uninstallSwitch(args)) {
        log.start("désinstallation", args);
        krv::uninstall(krv::uninstallOptions(args), ctx);
    } else if (krv::headlessSwitch(args)) {
        log.start("installation sans fenêtre", args);
        status = krv::runHeadless(args, krv::setupSettings(), ctx);
    } else {
        log.start("fenêtre", args);
        if (krv::runSetup(args, ctx) == krv::SetupEnd::noWebView) {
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
