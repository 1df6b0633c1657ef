#include "engine/install.h"

#include <exception>

#include "core/product.h"
#include "engine/download.h"
#include "engine/server.h"
#include "engine/unzip.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "integration/stop_app.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

// The sequence up to its first failure, which it returns as the sentence the user reads.
Error sequence(const std::string& dir, const RunContext& ctx, const InstallSettings& settings,
               const Progress& progress) {
    const InstallPercents& at = kInstallPercents;
    progress.say("Préparation…", at.prepare, "Dossier d'installation : " + dir);
    stopApp(ctx, dir, settings.pause);
    if (Error e = makeDirs(dir)) return e.within("Création du dossier impossible");
    const std::string base = serverBase(settings.defaultServerHost, settings.serverEnvDir);
    const std::string work = joinPath({ctx.temp, kWorkFolderName});
    ignore(makeDirs(work));
    const std::string zipPath = joinPath({work, "logiciel.zip"});

    progress.say("Téléchargement du logiciel…", at.download, "Source : " + base);
    if (Error e = download(base + "/api/telecharger/logiciel", zipPath, "Téléchargement du logiciel",
                           progress.band(at.download, at.downloadEnd), settings.downloadTimeLimit))
        return e.within("Téléchargement impossible");

    progress.say("Installation des fichiers…", at.unzip, "Décompression");
    // Checked on the archive itself: on an update the old application would still be in dir.
    if (Error e = unzip(zipPath, dir, 1, "Installation des fichiers…", progress.band(at.unzip, at.unzipEnd), kAppExe))
        return e.within("Décompression impossible");

    if (Error e = provideNode(dir, work, ctx, settings, at.node, progress)) return e;

    progress.say("Création des raccourcis…", at.shortcuts, "Bureau et menu Démarrer");
    const std::string target = joinPath({dir, kAppExe});
    // A missing shortcut does not stop a working installation; the log keeps why.
    for (const std::string& lnk : shortcutPaths(ctx.user)) {
        ignore(makeDirs(pathDir(lnk)));
        if (Error e = shortcut(ctx, lnk, target, dir, target)) ctx.log.line("raccourci non créé : " + lnk + " : " + e.text);
    }

    progress.say("Finalisation…", at.finish, "Inscription dans « Applications et fonctionnalités »");
    const std::string uninst = joinPath({dir, kUninstallerExe});
    // The registration's uninstall command names this file: without it, it would name nothing.
    std::string self;
    Error copied = readFile(selfPath(), self);
    if (copied.ok()) copied = writeFile(uninst, self, 0755);
    if (copied) return copied.within("Copie du programme de désinstallation impossible");
    if (Error e = registerApp(ctx, dir, target, uninst, folderSizeKB(dir)))
        ctx.log.line("inscription incomplète : " + e.text);
    ignore(removeTree(work));

    progress.send(finalStep("Installation terminée", at.done, "KRV Stage Forge est installé dans " + dir, dir));
    return {};
}

}  // namespace

Error install(const std::string& dir, const RunContext& ctx, const InstallSettings& settings,
              const Progress& progress) {
    Error failed;
    // Last resort: whatever goes wrong below becomes the run's one error step.
    try {
        failed = sequence(dir, ctx, settings, progress);
    } catch (const std::exception& e) {
        failed = Error(std::string("Erreur inattendue : ") + e.what());
    } catch (...) {
        failed = Error("Erreur inattendue pendant l'installation.");
    }
    if (failed) progress.send(errorStep(failed.text));
    return failed;
}

}  // namespace krv
