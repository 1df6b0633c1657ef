/*
 * Offers to install WebView2 when the window could not be made, then starts the program again if
 * that worked. runRuntimeBootstrap drives it: installWebView2 asks, downloads, checks the
 * signature and runs the file in that order, and restartSelf follows only on success. The message
 * box is passed in as a function, which lets the caller add logging around it.
 */
#include "modes/runtime_bootstrap.h"

#include "build_config.h"
#include "core/product.h"
#include "engine/download.h"
#include "engine/settings.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/signature.h"

namespace krv {

namespace {
// The literal is split before "chargement" because c is a hex digit: unsplit, the escape \xA9
// would swallow it and no longer be one byte.
constexpr const char* kOffer =
    "Windows a besoin du composant \xC2\xAB WebView2 \xC2\xBB (Microsoft Edge) pour afficher KRV Stage Forge.\r\n\r\n"
    "L'installer maintenant ? Le t\xC3\xA9l\xC3\xA9" "chargement vient de Microsoft.";
constexpr const char* kDownloadFailed = "T\xC3\xA9l\xC3\xA9" "chargement impossible : ";
constexpr const char* kInstallFailed = "Installation de WebView2 impossible : ";
}  // namespace

// Answering No returns false without a further box; each later failure shows one box and stops
// there, so no step runs on the leftovers of a failed one.
bool installWebView2(const RuntimeSource& source, const RunContext& ctx, const MessageBoxFn& box) {
    if (box(kAppName, kOffer, BoxStyle::infoYesNo) != BoxAnswer::yes) return false;
    if (!isAbsolutePath(ctx.temp)) {
        // A relative name would be looked up along PATH when run: never run what we did not fetch.
        box(kAppName, kNoTempFolder, BoxStyle::error);
        return false;
    }
    const std::string dest = joinPath({ctx.temp, "MicrosoftEdgeWebview2Setup.exe"});
    if (Error e = download(source.url, dest, "WebView2", Progress().band(0, 0), kDownloadTimeLimit)) {
        box(kAppName, kDownloadFailed + e.text, BoxStyle::error);
        return false;
    }
    // Downloaded code runs with the user's rights: only Microsoft's own bootstrapper may run.
    if (Error e = checkSignature(dest, source.signer)) {
        box(kAppName, kInstallFailed + e.text, BoxStyle::error);
        return false;
    }
    if (Error e = run(ctx, dest, {"/silent", "/install"}).error) {
        box(kAppName, kInstallFailed + e.text, BoxStyle::error);
        return false;
    }
    return true;
}

void restartSelf() {
    const std::string self = selfPath();
    // The new process gets no arguments, so switches given to this run are not carried over.
    if (!self.empty()) ignore(startDetached(self, {}, "", Show::visible));
}

// Both values are fixed at build time by macros.
RuntimeSource builtRuntimeSource() { return {KRV_WEBVIEW2_BOOTSTRAPPER_URL, KRV_WEBVIEW2_SIGNER}; }

bool runRuntimeBootstrap(const RunContext& ctx, const RuntimeSource& source) {
    const SetupLog& log = ctx.log;
    // Only error boxes are logged, not the offer; the answer is handed back unchanged, since
    // installWebView2 decides on it.
    const MessageBoxFn logged = [&log](const std::string& title, const std::string& text, BoxStyle style) {
        if (style == BoxStyle::error) log.line("erreur | " + text);
        return showMessageBox(title, text, style);
    };
    const bool installed = installWebView2(source, ctx, logged);
    log.line(installed ? "WebView2 installé : redémarrage" : "WebView2 non installé");
    if (installed) restartSelf();
    return installed;
}

}  // namespace krv
