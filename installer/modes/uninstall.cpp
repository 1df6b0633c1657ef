#include "modes/uninstall.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "core/exit_status.h"
#include "core/product.h"
#include "core/text.h"
#include "engine/install_folder.h"
#include "engine/journal.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/setup_lock.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/stop_app.h"

namespace krv {
namespace {

constexpr const char* kRelocatedName = "krv-desinstallation.exe";
constexpr int kRemovalAttempts = 5;

bool samePath(const std::string& a, const std::string& b) { return pathWithin(a, b) && pathWithin(b, a); }

constexpr const char* kStatusPrefix = "krv-statut ";

// The relocated copy in the temporary folder; "" when it cannot be made.
std::string relocatedCopy(const RunContext& ctx) {
    const std::string self = selfPath();
    const std::string& temp = ctx.temp;
    if (self.empty() || temp.empty()) return {};
    std::string bytes;
    if (!readFile(self, bytes).ok()) return {};
    const std::string copy = joinPath({temp, kRelocatedName});
    if (!writeFile(copy, bytes, 0755).ok()) return {};
    return copy;
}

// Where a quiet first stage waits: out of the folder it removes, so the folder is gone by the
// time it returns. The id tells the second stage which file is its first stage's.
std::string waitingPlace(const RunContext& ctx, unsigned long firstStage) {
    return joinPath({ctx.temp, "krv-premiere-etape-" + std::to_string(firstStage) + ".exe"});
}

std::vector<std::string> secondStageArgs(const UninstallOptions& options) {
    // Absolute: the second stage runs from the temporary folder.
    const std::string dir = options.dir.empty() ? pathDir(selfPath()) : absolutePath(options.dir);
    std::vector<std::string> args{"-uninstall", "-fromtemp", "-dir", dir};
    if (options.silent) args.insert(args.end(), {"-silent", "-parent", std::to_string(currentProcessId())});
    if (!options.logFile.empty()) args.insert(args.end(), {"-log", options.logFile});
    return args;
}

// Runs the silent second stage and returns the status it hands over; its other lines (its
// errors) are passed on. No status at all (a stage that died) is a failure; a copy that could
// not be started at all (a policy forbidding programs in the temporary folder) gives none.
std::optional<int> awaitSecondStage(const RunContext& ctx, const std::string& copy, const std::vector<std::string>& args) {
    std::string path;
    // A working folder inside the installation would keep that folder from being removed. The
    // status line ends the wait: the copy waits for this process's end before it ends itself.
    const RunResult r = runChild(ctx, ctx.temp, copy, args, {}, path, kStatusPrefix);
    if (!r.started) {
        ctx.log.line("copie relancée impossible à démarrer : " + r.error.text);
        return std::nullopt;
    }
    int status = 1;
    bool announced = false;
    const std::string_view prefix = kStatusPrefix;
    for (const std::string_view text : splitLines(r.output)) {
        if (text.substr(0, prefix.size()) == prefix) {
            status = std::atoi(std::string(text.substr(prefix.size())).c_str());
            announced = true;
        } else if (!text.empty()) {
            writeStderr(std::string(text) + "\n");
        }
    }
    if (!announced) ctx.log.line("la copie relancée n'a donné aucun résultat" + (r.error ? " : " + r.error.text : ""));
    return status;
}

// True when keep is there and nothing but keep and the folders holding it is left under dir (a
// folder that would not go, a busy mount point, is something else).
bool onlyLeft(const std::string& dir, const std::string& keep) {
    bool other = false;
    walk(dir, [&](const WalkEntry& e) {
        other = other || e.failed || (e.isDir ? !pathWithin(e.path, keep) : !samePath(e.path, keep));
    });
    return !other && exists(keep);
}

// The installation this program's own file lies in; none for a copy in the temporary folder or
// a setup run from a download folder.
std::optional<InstallFolder> ownInstallation(const RunContext& ctx) {
    std::optional<InstallFolder> own;
    const std::string self = selfPath();
    if (self.empty() || checkInstallFolder({pathDir(self), FolderSource::commandLine, currentDir()}, ctx, own) ||
        !own->holdsInstallation())
        own.reset();
    return own;
}

// An uninstaller that belongs to an installation removes that one only: a "-dir" naming another
// folder is refused. One that belongs to none (the relocated copy, the downloaded setup) removes
// the folder "-dir" names, once that folder passes the removal's own checks.
Error otherInstallation(const UninstallOptions& options, const RunContext& ctx) {
    if (options.dir.empty()) return {};
    const std::optional<InstallFolder> own = ownInstallation(ctx);
    if (!own || samePath(resolvedPath(absolutePath(options.dir)), own->path())) return {};
    return Error("Ce programme de d\xC3\xA9sinstallation supprime seulement l'installation de " + own->path() +
                 ", pas " + options.dir + ". Rien n'a \xC3\xA9t\xC3\xA9 supprim\xC3\xA9.")
        .withKind(ErrorKind::refused);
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

Error removeInstallation(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box,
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
        return Error("Aucune installation de KRV Stage Forge dans " + dir + ".").withKind(ErrorKind::refused);
    }
    const std::string& target = folder->path();
    if (!silent && box("D\xC3\xA9sinstaller KRV Stage Forge", confirmText(dir), BoxStyle::warningYesNo) != BoxAnswer::yes) {
        log.line("désinstallation refusée");
        return {};
    }
    stopApp(ctx, target);
    // The removal's mark goes down before anything is deleted: whatever cuts this run short, the
    // next one knows that what is left here and beside is the product's, and finishes it. It
    // replaces the journal of an interrupted install: everything of that goes too.
    if (Error e = saveJournal(Journal{target, "", CommitPhase::removing, {}, {}})) {
        log.line("marque de désinstallation impossible : " + e.text);
        const std::string text = "D\xC3\xA9sinstallation impossible : " + e.text + " Rien n'a \xC3\xA9t\xC3\xA9 supprim\xC3\xA9.";
        if (!silent) box(kAppName, text, BoxStyle::warning);
        return Error(text).withKind(ErrorKind::leftovers);
    }
    std::vector<std::string> shortcuts = shortcutPaths(ctx.user);
    // Earlier versions put the Desktop one under the profile even when the Desktop the person
    // sees lives elsewhere (OneDrive): ours all the same.
    shortcuts.push_back(joinPath({ctx.user.profile, "Desktop", kShortcutFile}));
    for (const std::string& lnk : shortcuts) ignore(removeFile(lnk));
    // The key belongs to the last installed folder: another installation keeps its entry.
    if (folder->ownsRegistration())
        unregisterApp(ctx);
    else
        log.line("inscription laissée : elle nomme un autre dossier (" + currentDir() + ")");
    // The waiting first stage's own file cannot go before that stage has ended.
    const std::string waiting = options.parent != 0 ? joinPath({target, kUninstallerExe}) : std::string();
    std::vector<std::string> left{target, stagingPath(target), previousPath(target)};
    bool waits = false;
    for (int attempt = 0; attempt < kRemovalAttempts && !left.empty(); ++attempt) {
        std::vector<std::string> still;
        for (const std::string& p : left) {
            if (removeTree(p).ok()) continue;
            if (p == target && !waiting.empty() && onlyLeft(target, waiting))
                waits = true;
            else
                still.push_back(p);
        }
        left = still;
        if (!left.empty()) pause(kReleasePause);
    }
    // The mark goes last, once nothing is left for it to explain.
    if (left.empty() && !waits)
        if (Error e = dropJournal(target)) left.push_back(journalPath(target));
    const bool removed = left.empty();
    // The folder as the person named it; what lies beside it, by its own name.
    std::string named;
    for (const std::string& p : left) named += (named.empty() ? "" : ", ") + (p == target ? dir : p);
    log.line(removed ? "dossier supprimé : " + target : "des fichiers restent dans " + named);
    if (!silent) {
        if (removed)
            box(kAppName, "KRV Stage Forge a \xC3\xA9t\xC3\xA9 d\xC3\xA9sinstall\xC3\xA9.", BoxStyle::info);
        else
            box(kAppName, leftoverText(named), BoxStyle::warning);
    }
    if (!removed) return Error("Des fichiers restent dans " + named + ".").withKind(ErrorKind::leftovers);
    return {};
}

// After the outcome went to the waiting first stage, once it ended: its file where it waited,
// and what is left of the folder (its file, when it could not wait elsewhere).
void removeAfterFirstStage(const UninstallOptions& options, const RunContext& ctx, const StarterProcess& firstStage,
                           const Pause& pause) {
    const SetupLog& log = ctx.log;
    firstStage.waitForEnd();
    if (firstStage.bound()) ignore(removeFile(waitingPlace(ctx, options.parent)));
    const std::string target = resolvedPath(options.dir);
    if (!exists(target)) return;
    // Only a folder its wait explains: the quiet uninstall has returned, and whatever is there now
    // besides its file (an install a deployment script started next) is not this removal's.
    if (!onlyLeft(target, joinPath({target, kUninstallerExe}))) {
        log.line("dossier laissé : il a changé après la fin de la première étape (" + target + ")");
        return;
    }
    for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
        // The removal's mark goes with the last file it explains.
        if (removeTree(target).ok() && dropJournal(target).ok()) {
            log.line("dossier supprimé après la fin de la première étape : " + target);
            return;
        }
        pause(kReleasePause);
    }
    log.line("des fichiers restent dans " + target);
}

}  // namespace

UninstallOptions uninstallOptions(const CommandLine& c) {
    return UninstallOptions{c.dir, c.silent, c.fromTemp, c.parent, c.logFile.empty() ? "" : absolutePath(c.logFile)};
}

int uninstall(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box, const Pause& pause,
              std::chrono::milliseconds lockWait) {
    const SetupLog& log = ctx.log;
    // Bound now, while the first stage is known to wait for this one: its id may be reused later.
    const StarterProcess firstStage(options.fromTemp ? options.parent : 0);
    if (Error e = otherInstallation(options, ctx)) {
        log.line("erreur | " + e.text);
        if (options.silent)
            writeStderr("Erreur : " + e.text + "\n");
        else
            box(kAppName, e.text, BoxStyle::warning);
        return exitStatusFor(e);
    }
    // When this process does the removal itself, from where its file waits.
    UninstallOptions own = options;
    std::string movedFrom;
    if (!options.fromTemp) {
        if (const std::string copy = relocatedCopy(ctx); !copy.empty()) {
            const std::vector<std::string> args = secondStageArgs(options);
            if (options.silent) {
                // Moved out of the folder it removes while it waits (a running program's file can be
                // renamed on its volume); left in place, it would be the folder's last file when this
                // returns. A setup run from elsewhere stays where it is.
                const std::string self = selfPath(), waiting = waitingPlace(ctx, currentProcessId());
                const bool moved = !self.empty() && ownInstallation(ctx) && movePath(self, waiting).ok();
                // A copy that is not running takes its place: until the registration is gone, its
                // uninstall command must find an uninstaller, whatever cuts the removal short.
                if (moved) ignore(copyFile(waiting, self));
                if (const std::optional<int> status = awaitSecondStage(ctx, copy, args)) {
                    // A folder that stays keeps its uninstaller.
                    if (moved && exists(pathDir(self)) && !exists(self) && !movePath(waiting, self).ok())
                        log.line("le programme de désinstallation reste dans " + waiting);
                    log.line("désinstallation sans question terminée (" + std::to_string(*status) + ")");
                    return *status;
                }
                // Goes on itself, as the window's uninstall does, from where it waits: the folder is
                // the one it was started from.
                if (moved) {
                    movedFrom = self;
                    if (own.dir.empty()) own.dir = pathDir(self);
                }
            } else if (startDetached(copy, args, ctx.temp, Show::hidden).ok()) {
                // A working folder inside the installation would keep that folder from being removed.
                log.line("copie relancée depuis le dossier temporaire");
                return 0;
            }
        }
    }
    SetupLock lock;
    Error e = lock.acquire(ctx.user.localAppData, lockWait);
    if (e) {
        log.line("erreur | " + e.text);
        if (!options.silent) box(kAppName, e.text, BoxStyle::warning);
    } else {
        e = removeInstallation(own, ctx, box, pause);
    }
    if (!movedFrom.empty() && exists(pathDir(movedFrom)) && !exists(movedFrom) &&
        !movePath(waitingPlace(ctx, currentProcessId()), movedFrom).ok())
        log.line("le programme de désinstallation reste dans " + waitingPlace(ctx, currentProcessId()));
    if (e && options.silent) writeStderr("Erreur : " + e.text + "\n");
    const int status = exitStatusFor(e);
    if (options.parent == 0) return status;
    handOverOutput(kStatusPrefix + std::to_string(status));
    if (!e) removeAfterFirstStage(options, ctx, firstStage, pause);
    return status;
}

}  // namespace krv
