#include <cstdlib>

#include "core/args.h"
#include "core/exit_status.h"
#include "core/product.h"
#include "modes/headless.h"
#include "modes/runtime_bootstrap.h"
#include "modes/setup.h"
#include "modes/uninstall.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/setup_log.h"

// The run modes, one file each in modes/: uninstall, headless install, setup (the installer
// window), and the web-view runtime bootstrap when the window cannot be made.
int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    const krv::CommandLine cl = krv::parseCommandLine(args);
    if (!cl.logFile.empty()) krv::SetupLog::useFile(krv::absolutePath(cl.logFile));
    const krv::SetupLog log;
    int status = 0;
    switch (cl.mode) {
        case krv::RunMode::uninstall:
            log.start("désinstallation", args);
            if (cl.refused.empty()) {
                status = krv::uninstall(krv::uninstallOptions(cl), log);
                break;
            }
            // A mistyped switch must not remove anything.
            log.line("erreur | " + cl.refused);
            if (cl.silent) krv::writeStderr("Erreur : " + cl.refused + "\n");
            else krv::showMessageBox(krv::kAppName, cl.refused, krv::kBoxWarning);
            status = krv::exitStatusFor(krv::Error(cl.refused).withKind(krv::ErrorKind::refused));
            break;
        case krv::RunMode::headless:
            log.start("installation sans fenêtre", args);
            status = krv::runHeadless(cl, krv::setupSettings(), log);
            break;
        case krv::RunMode::window:
            log.start("fenêtre", args);
            if (!cl.refused.empty()) log.line("ignoré | " + cl.refused);
            if (krv::runSetup(cl, log) == krv::SetupEnd::noWebView) {
                log.line("WebView2 absent : proposition de l'installer");
                krv::runRuntimeBootstrap(log);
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
