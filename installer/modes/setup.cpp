#include "modes/setup.h"

#include "core/args.h"
#include "core/product.h"
#include "core/text.h"
#include "engine/install.h"
#include "engine/install_folder.h"
#include "integration/messagebox.h"
#include "integration/registration.h"
#include "modes/page_functions.h"
#include "page/ui_html.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/setup_lock.h"

namespace krv {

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
    // Owned here: the window and its page functions go when this run ends.
    // The web view's profile goes beside the user's other roaming data, named after this file.
    const std::string self = selfPath();
    const std::string dataFolder = self.empty() ? std::string() : joinPath({ctx.user.appData, pathBase(self)});
    Window w = windowCreate("Installation de KRV Stage Forge", 760, 620, dataFolder);
    if (!w) return SetupEnd::noWebView;
    bindPageFunctions(w, ctx, startValues(args, ctx), std::move(install));
    // A web view that takes the page but not its functions is as unusable as none: the same
    // offer of the runtime follows, which repairs a damaged one.
    if (Error e = windowLoadHtml(w, uiHTML())) {
        ctx.log.line("erreur | " + e.text);
        return SetupEnd::noWebView;
    }
    windowRun(w);
    return SetupEnd::closed;
}

SetupEnd runSetup(const CommandLine& args, const RunContext& ctx) {
    SetupLock lock;
    if (Error e = lock.acquire(ctx.user.localAppData)) {
        ctx.log.line("erreur | " + e.text);
        showMessageBox(kAppName, e.text, BoxStyle::warning);
        return SetupEnd::closed;
    }
    // The folder the window offers; one the person chooses instead is recovered when installing.
    std::optional<InstallFolder> offered;
    if (checkInstallFolder({startValues(args, ctx).dir, FolderSource::commandLine, currentDir()}, ctx, offered).ok())
        ignore(recoverInstall(*offered, ctx, sleepFor));
    const SetupEnd end = runSetup(args, ctx, [settings = setupSettings(), ctx](const InstallFolder& folder, const Progress& progress) {
        // The page shows the outcome; nothing more to do with it here.
        ignore(krv::install(folder, ctx, settings, progress));
    });
    // A closed window leaves its install worker running until the process ends.
    if (end == SetupEnd::closed) lock.holdUntilExit();
    return end;
}

}  // namespace krv
