#include "modes/uninstall.h"

#include <optional>
#include <vector>

#include "core/args.h"
#include "core/product.h"
#include "engine/install_folder.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/stop_app.h"

namespace krv {
namespace {

constexpr const char* kRelocatedName = "krv-desinstallation.exe";
constexpr int kRemovalAttempts = 5;

bool relocate(const RunContext& ctx, bool silent) {
    const std::string self = selfPath();
    const std::string& temp = ctx.temp;
    if (self.empty() || temp.empty()) return false;
    std::string bytes;
    if (!readFile(self, bytes).ok()) return false;
    const std::string copy = joinPath({temp, kRelocatedName});
    if (!writeFile(copy, bytes, 0755).ok()) return false;
    std::vector<std::string> args{"-uninstall", "-fromtemp", "-dir", pathDir(self)};
    if (silent) args.push_back("-silent");
    // A working folder inside the installation would keep that folder from being removed.
    return startDetached(copy, args, temp, Show::hidden).ok();
}

std::string confirmText(const std::string& dir) {
    return "Supprimer KRV Stage Forge de ce PC ?\r\n\r\nDossier : " + dir +
           "\r\n\r\nTes r\xC3\xA9glages (jeux, webhooks) seront supprim\xC3\xA9s eux aussi.";
}

std::string leftoverText(const std::string& dir) {
    return "KRV Stage Forge a \xC3\xA9t\xC3\xA9 retir\xC3\xA9 de Windows, mais des fichiers restent dans :\r\n" + dir +
           "\r\n\r\nFerme le logiciel s'il est encore ouvert, puis supprime ce dossier \xC3\xA0 la main.";
}

std::string notFoundText(const std::string& dir) {
    return "Aucune installation de KRV Stage Forge n'a \xC3\xA9t\xC3\xA9 trouv\xC3\xA9" "e dans ce dossier :\r\n" + dir +
           "\r\n\r\nRien n'a \xC3\xA9t\xC3\xA9 supprim\xC3\xA9.";
}

void removeInstallation(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box,
                        const Pause& pause) {
    const SetupLog& log = ctx.log;
    const bool silent = options.silent;
    const std::string self = selfPath();
    std::string dir = options.dir;
    if (dir.empty() && !self.empty()) dir = pathDir(self);
    // The folder that is checked, stopped and removed: one final name, not a relative text or a
    // link that could mean another folder later.
    std::optional<InstallFolder> folder;
    const Error refused = checkInstallFolder({dir, FolderSource::commandLine, currentDir()}, ctx, folder);
    if (refused || !folder->holdsInstallation()) {
        log.line("aucune installation dans " + dir + " : rien n'est supprimé" + (refused ? " (" + refused.text + ")" : ""));
        if (!silent) box(kAppName, notFoundText(dir), BoxStyle::warning);
        return;
    }
    const std::string& target = folder->path();
    if (!silent && box("D\xC3\xA9sinstaller KRV Stage Forge", confirmText(dir), BoxStyle::warningYesNo) != BoxAnswer::yes) {
        log.line("désinstallation refusée");
        return;
    }
    stopApp(ctx, target, pause);
    for (const std::string& lnk : shortcutPaths(ctx.user)) ignore(removeFile(lnk));
    unregisterApp(ctx);
    bool removed = false;
    for (int attempt = 0; attempt < kRemovalAttempts && !removed; ++attempt) {
        removed = removeTree(target).ok();
        if (!removed) pause(kReleasePause);
    }
    log.line(removed ? "dossier supprimé : " + target : "des fichiers restent dans " + target);
    if (silent) return;
    if (removed)
        box(kAppName, "KRV Stage Forge a \xC3\xA9t\xC3\xA9 d\xC3\xA9sinstall\xC3\xA9.", BoxStyle::info);
    else
        box(kAppName, leftoverText(dir), BoxStyle::warning);
}

}  // namespace

UninstallOptions uninstallOptions(const std::vector<std::string>& args) {
    return UninstallOptions{argValue(args, "-dir"), hasArg(args, "-silent") || hasArg(args, "/silent"),
                            hasArg(args, "-fromtemp")};
}

void uninstall(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box, const Pause& pause) {
    if (!options.fromTemp && relocate(ctx, options.silent)) {
        ctx.log.line("copie relancée depuis le dossier temporaire");
        return;
    }
    removeInstallation(options, ctx, box, pause);
}

}  // namespace krv
