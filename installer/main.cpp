#include <cstdlib>

#include "core/args.h"
#include "core/exit_status.h"
#include "core/product.h"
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

// A run that cannot start (no user folders, a refused switch) says so the way its mode talks.
int refuseStart(const krv::Error& e, bool quiet) {
    if (quiet)
        krv::writeStderr("Erreur : " + e.text + "\n");
    else
        krv::showMessageBox(krv::kAppName, e.text, krv::BoxStyle::error);
    return krv::exitStatusFor(e);
}

}  // namespace

// The run modes, one file each in modes/: uninstall, headless install, setup (the installer
// window), and the web-view runtime bootstrap when the window cannot be made. The machine is read
// here once, into the run context every mode passes down.
int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    const krv::CommandLine cl = krv::parseCommandLine(args);
    const krv::SetupLog log =
        cl.logFile.empty() ? krv::SetupLog(krv::tempDir()) : krv::SetupLog::inFile(krv::absolutePath(cl.logFile));
    krv::RunContext ctx;
    const krv::Error noContext = krv::readRunContext(ctx, log);
    int status = 0;
    switch (cl.mode) {
        case krv::RunMode::uninstall:
            log.start("désinstallation", args);
            if (noContext) {
                log.line("erreur | " + noContext.text);
                status = refuseStart(noContext, cl.silent);
            } else if (!cl.refused.empty()) {
                // A mistyped switch must not remove anything.
                log.line("erreur | " + cl.refused);
                status = refuseStart(krv::Error(cl.refused).withKind(krv::ErrorKind::refused), cl.silent);
            } else {
                status = krv::uninstall(krv::uninstallOptions(cl), ctx);
            }
            break;
        case krv::RunMode::headless:
            log.start("installation sans fenêtre", args);
            if (noContext) {
                log.line("erreur | " + noContext.text);
                status = refuseStart(noContext, true);
            } else {
                status = krv::runHeadless(cl, ctx, krv::setupSettings());
            }
            break;
        case krv::RunMode::window:
            log.start("fenêtre", args);
            if (!cl.refused.empty()) log.line("ignoré | " + cl.refused);
            if (noContext) {
                log.line("erreur | " + noContext.text);
                status = refuseStart(noContext, false);
            } else if (krv::runSetup(cl, ctx) == krv::SetupEnd::noWebView) {
                log.line("WebView2 absent : proposition de l'installer");
                krv::runRuntimeBootstrap(ctx);
            }
            break;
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
