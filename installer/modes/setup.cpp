#include "modes/setup.h"

#include "build_config.h"
#include "core/args.h"
#include "core/product.h"
#include "core/text.h"
#include "engine/install.h"
#include "integration/messagebox.h"
#include "integration/registration.h"
#include "modes/page_functions.h"
#include "page/ui_html.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/setup_lock.h"

namespace krv {

InstallSettings setupSettings() {
    InstallSettings s;
    s.defaultServerHost = KRV_DEFAULT_SERVER_HOST;
    const std::string self = selfPath();
    if (!self.empty()) s.serverEnvDir = pathDir(self);
    // The version of the archive whose digest the build was given.
    s.node = NodeSource{KRV_NODE_DIST_BASE, "v22.20.0", KRV_NODE_ZIP_SHA256};
    return s;
}

std::string defaultDir() {
    std::string base = getEnv("LOCALAPPDATA");
    if (base.empty()) base = getEnv("USERPROFILE");
    return joinPath({base, "Programs", kAppName});
}

namespace {

// Absolute and in long form (a TEMP spelt with 8.3 short names names the same folder as the
// long path of the executable); "" when unknown.
std::string exeFolder() {
    const std::string self = selfPath();
    return self.empty() ? std::string() : absolutePath(pathDir(self));
}

std::string tempFolder() {
    const std::string tmp = tempDir();
    return tmp.empty() ? std::string() : absolutePath(tmp);
}

}  // namespace

bool lanceDepuisLeTemporaire() { return runsFromTemp(exeFolder(), tempFolder()); }

StartInputs startInputs(const CommandLine& args) {
    StartInputs in;
    in.registered = currentDir();
    in.defaultDir = defaultDir();
    in.maj = args.maj;
    in.exeDir = exeFolder();
    in.tempDir = tempFolder();
    return in;
}

StartValues startValues(const CommandLine& args) { return startupDecision(startInputs(args)); }

SetupEnd runSetup(const CommandLine& args, InstallJob install) {
    Window w = windowCreate("Installation de KRV Stage Forge", 760, 620);
    if (!w) return SetupEnd::noWebView;
    struct Destroy {
        Window w;
        ~Destroy() { windowDestroy(w); }
    } destroy{w};

    bindPageFunctions(w, startValues(args), std::move(install));
    windowLoadHtml(w, std::string(uiHTML()));
    windowRun(w);
    return SetupEnd::closed;
}

SetupEnd runSetup(const CommandLine& args, const SetupLog& log) {
    SetupLock lock;
    if (Error e = lock.acquire(tempDir())) {
        log.line("erreur | " + e.text);
        showMessageBox(kAppName, e.text, kBoxWarning);
        return SetupEnd::closed;
    }
    return runSetup(args, [settings = setupSettings(), log](const std::string& dir, const Progress& progress) {
        ignore(krv::install(dir, settings, loggedProgress(progress, log)));
    });
}

}  // namespace krv
