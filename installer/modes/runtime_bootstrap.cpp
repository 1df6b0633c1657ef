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
constexpr const char* kOffer =
    "Windows a besoin du composant \xC2\xAB WebView2 \xC2\xBB (Microsoft Edge) pour afficher KRV Stage Forge.\r\n\r\n"
    "L'installer maintenant ? Le t\xC3\xA9l\xC3\xA9" "chargement vient de Microsoft.";
constexpr const char* kDownloadFailed = "T\xC3\xA9l\xC3\xA9" "chargement impossible : ";
constexpr const char* kInstallFailed = "Installation de WebView2 impossible : ";
}  // namespace

bool installWebView2(const RuntimeSource& source, const MessageBoxFn& box) {
    if (box(kAppName, kOffer, kBoxInfoYesNo) != kIdYes) return false;
    const std::string temp = tempDir();
    if (temp.empty()) {
        // A relative name would be looked up along PATH when run: never run what we did not fetch.
        box(kAppName, std::string(kDownloadFailed) + kNoTempFolder, kBoxError);
        return false;
    }
    const std::string dest = joinPath({temp, "MicrosoftEdgeWebview2Setup.exe"});
    if (Error e = download(source.url, dest, "WebView2", Progress().band(0, 0), kDownloadTimeLimit)) {
        box(kAppName, kDownloadFailed + e.text, kBoxError);
        return false;
    }
    // Downloaded code runs with the user's rights: only Microsoft's own bootstrapper may run.
    if (Error e = checkSignature(dest, source.signer)) {
        box(kAppName, kInstallFailed + e.text, kBoxError);
        return false;
    }
    if (Error e = run(dest, {"/silent", "/install"}).error) {
        box(kAppName, kInstallFailed + e.text, kBoxError);
        return false;
    }
    return true;
}

void restartSelf() {
    const std::string self = selfPath();
    if (!self.empty()) ignore(startDetached(self, {}, "", Show::visible));
}

void runRuntimeBootstrap(const SetupLog& log) {
    const MessageBoxFn logged = [&log](const std::string& title, const std::string& text, unsigned flags) {
        if (flags == kBoxError) log.line("erreur | " + text);
        return showMessageBox(title, text, flags);
    };
    const bool installed = installWebView2({KRV_WEBVIEW2_BOOTSTRAPPER_URL, KRV_WEBVIEW2_SIGNER}, logged);
    log.line(installed ? "WebView2 installé : redémarrage" : "WebView2 non installé");
    if (installed) restartSelf();
}

}  // namespace krv
