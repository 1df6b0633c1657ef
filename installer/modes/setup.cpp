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

std::string defaultDir(const UserFolders& user) { return joinPath({user.programs, kAppName}); }

namespace {

// Absolute and in long form (a TEMP spelt with 8.3 short names names the same folder as the
// long path of the executable); "" when unknown.
std::string exeFolder() {
    const std::string self = selfPath();
    return self.empty() ? std::string() : absolutePath(pathDir(self));
}

std::string tempFolder(const RunContext& ctx) { return ctx.temp.empty() ? std::string() : absolutePath(ctx.temp); }

}  // namespace

bool lanceDepuisLeTemporaire(const RunContext& ctx) { return runsFromTemp(exeFolder(), tempFolder(ctx)); }

StartInputs startInputs(const CommandLine& args, const RunContext& ctx) {
    StartInputs in;
    in.registered = currentDir();
    in.defaultDir = defaultDir(ctx.user);
    in.maj = args.maj;
    in.exeDir = exeFolder();
    in.tempDir = tempFolder(ctx);
    return in;
}

StartValues startValues(const CommandLine& args, const RunContext& ctx) {
    return startupDecision(startInputs(args, ctx));
}

SetupEnd runSetup(const CommandLine& args, const RunContext& ctx, InstallJob install) {
    Window w = windowCreate("Installation de KRV Stage Forge", 760, 620);
    if (!w) return SetupEnd::noWebView;
    struct Destroy {
        Window w;
        ~Destroy() { windowDestroy(w); }
    } destroy{w};

    bindPageFunctions(w, ctx, startValues(args, ctx), std::move(install));
    windowLoadHtml(w, std::string(uiHTML()));
    windowRun(w);
    return SetupEnd::closed;
}

SetupEnd runSetup(const CommandLine& args, const RunContext& ctx) {
    SetupLock lock;
    if (Error e = lock.acquire(ctx.temp)) {
        ctx.log.line("erreur | " + e.text);
        showMessageBox(kAppName, e.text, BoxStyle::warning);
        return SetupEnd::closed;
    }
    return runSetup(args, ctx, [settings = setupSettings(), ctx](const std::string& dir, const Progress& progress) {
        // The page shows the outcome; nothing more to do with it here.
        ignore(krv::install(dir, ctx, settings, loggedProgress(progress, ctx.log)));
    });
}

}  // namespace krv
