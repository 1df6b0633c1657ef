#include <cstdlib>

#include "core/args.h"
#include "modes/headless.h"
#include "modes/runtime_bootstrap.h"
#include "modes/setup.h"
#include "modes/uninstall.h"
#include "platform/dialog.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/run_context.h"
#include "platform/setup_log.h"

namespace {

// Without the user's folders nothing can be placed safely: say so the way the mode talks.
int refuseStart(const krv::Error& e, bool quiet) {
    if (quiet)
        krv::writeStderr("Erreur : " + e.text + "\n");
    else
        krv::showMessageBox("KRV Stage Forge", e.text, krv::BoxStyle::error);
    return 1;
}

}  // namespace

// The run modes, one file each in modes/: uninstall, headless install, setup (the installer
// window), and the web-view runtime bootstrap when the window cannot be made. The machine is read
// here once, into the run context every mode passes down.
int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    const krv::SetupLog log(krv::tempDir());
    krv::RunContext ctx;
    const krv::Error noContext = krv::readRunContext(ctx, log);
    int status = 0;
    if (krv::uninstallSwitch(args)) {
        const krv::UninstallOptions options = krv::uninstallOptions(args);
        log.start("désinstallation", args);
        if (noContext) {
            log.line("erreur | " + noContext.text);
            status = refuseStart(noContext, options.silent);
        } else {
            krv::uninstall(options, ctx);
        }
    } else if (krv::headlessSwitch(args)) {
        log.start("installation sans fenêtre", args);
        if (noContext) {
            log.line("erreur | " + noContext.text);
            status = refuseStart(noContext, true);
        } else {
            status = krv::runHeadless(args, ctx, krv::setupSettings());
        }
    } else {
        log.start("fenêtre", args);
        if (noContext) {
            log.line("erreur | " + noContext.text);
            status = refuseStart(noContext, false);
        } else if (krv::runSetup(args, ctx) == krv::SetupEnd::noWebView) {
            log.line("WebView2 absent : proposition de l'installer");
            krv::runRuntimeBootstrap(ctx);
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
