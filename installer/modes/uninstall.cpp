#include "modes/uninstall.h"

#include <vector>

#include "core/args.h"
#include "core/product.h"
#include "platform/env.h"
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

// Folders whose loss would destroy the user's or the system's own files.
std::vector<std::string> protectedFolders() {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) {
        if (!p.empty()) out.push_back(p);
    };
    const bool windows = nativePathStyle == PathStyle::windows;
    const std::string profile = getEnv(windows ? "USERPROFILE" : "HOME");
    if (!profile.empty()) {
        add(profile);
        for (const char* sub : {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos"})
            add(joinPath({profile, sub}));
    }
    add(tempDir());
    if (windows) {
        for (const char* var : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "APPDATA",
                                "LOCALAPPDATA", "OneDrive"})
            add(getEnv(var));
        const std::string local = getEnv("LOCALAPPDATA");
        if (!local.empty()) add(joinPath({local, "Programs"}));
    }
    return out;
}

bool isRoot(const std::string& absDir) { return pathDir(absDir) == absDir; }

bool samePath(const std::string& a, const std::string& b) { return pathWithin(a, b) && pathWithin(b, a); }

bool relocate(bool silent) {
    const std::string self = selfPath();
    const std::string temp = tempDir();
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

void removeInstallation(const UninstallOptions& options, const SetupLog& log, const MessageBoxFn& box,
                        const Pause& pause) {
    const bool silent = options.silent;
    const std::string self = selfPath();
    std::string dir = options.dir;
    if (dir.empty() && !self.empty()) dir = pathDir(self);
    // The folder that is checked, stopped and removed: one final name, not a relative text or a
    // link that could mean another folder later.
    const std::string target = resolvedPath(dir);
    if (!isInstallFolder(target, currentDir())) {
        log.line("aucune installation dans " + dir + " : rien n'est supprimé");
        if (!silent) box(kAppName, notFoundText(dir), kBoxWarning);
        return;
    }
    if (!silent && box("D\xC3\xA9sinstaller KRV Stage Forge", confirmText(dir), kBoxWarningYesNo) != kIdYes) {
        log.line("désinstallation refusée");
        return;
    }
    stopApp(target, pause);
    for (const std::string& lnk : shortcutPaths()) ignore(removeFile(lnk));
    unregisterApp();
    bool removed = false;
    for (int attempt = 0; attempt < kRemovalAttempts && !removed; ++attempt) {
        removed = removeTree(target).ok();
        if (!removed) pause(kReleasePause);
    }
    log.line(removed ? "dossier supprimé : " + target : "des fichiers restent dans " + target);
    if (silent) return;
    if (removed)
        box(kAppName, "KRV Stage Forge a \xC3\xA9t\xC3\xA9 d\xC3\xA9sinstall\xC3\xA9.", kBoxInfo);
    else
        box(kAppName, leftoverText(dir), kBoxWarning);
}

}  // namespace

bool isInstallFolder(const std::string& dir, const std::string& registered) {
    // Compared by final names: a link or a junction to Documents is Documents.
    const std::string abs = resolvedPath(dir);
    if (abs.empty() || isRoot(abs)) return false;
    for (const std::string& p : protectedFolders()) {
        const std::string absProtected = resolvedPath(p);
        if (!absProtected.empty() && pathWithin(abs, absProtected)) return false;
    }
    const std::string absRegistered = registered.empty() ? std::string() : resolvedPath(registered);
    if (!absRegistered.empty() && samePath(abs, absRegistered)) return true;
    return exists(joinPath({abs, kAppExe}));
}

UninstallOptions uninstallOptions(const std::vector<std::string>& args) {
    return UninstallOptions{argValue(args, "-dir"), hasArg(args, "-silent") || hasArg(args, "/silent"),
                            hasArg(args, "-fromtemp")};
}

void uninstall(const UninstallOptions& options, const SetupLog& log, const MessageBoxFn& box, const Pause& pause) {
    if (!options.fromTemp && relocate(options.silent)) {
        log.line("copie relancée depuis le dossier temporaire");
        return;
    }
    removeInstallation(options, log, box, pause);
}

}  // namespace krv
