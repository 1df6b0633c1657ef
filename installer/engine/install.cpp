#include "engine/install.h"

#include <exception>

#include "build_config.h"
#include "core/product.h"
#include "engine/download.h"
#include "engine/server.h"
#include "engine/staging.h"
#include "engine/unzip.h"
#include "engine/zip_reader.h"
#include "integration/registration.h"
#include "integration/shortcut.h"
#include "engine/journal.h"
#include "engine/product_signature.h"
#include "integration/stop_app.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

int64_t roundUpMo(int64_t bytes) { return (bytes + (int64_t{1} << 20) - 1) >> 20; }

// The new installation is built beside the old one, which stays until the commit: both must fit.
Error checkSpace(const std::string& dir, int64_t need) {
    const VolumeSpace v = volumeSpace(dir);
    if (v.freeBytes < 0 || v.freeBytes >= need) return {};
    return Error("Espace disque insuffisant sur " + v.name + " : il faut " + std::to_string(roundUpMo(need)) +
                 " Mo, il en reste " + std::to_string(v.freeBytes >> 20) + " Mo.")
        .withKind(ErrorKind::disk);
}

// What the archive's files take once unpacked, as its directory says; 0 when it cannot be read
// (the extraction then says why).
int64_t unpackedBytes(const std::string& zipPath) {
    ZipReader z;
    if (z.open(zipPath)) return 0;
    int64_t total = 0;
    for (const ZipEntry& e : z.entries()) total += static_cast<int64_t>(e.size);
    return total;
}

// A missing shortcut does not stop a working installation; the log keeps why.
void makeShortcuts(const RunContext& ctx, const std::string& dir) {
    const std::string target = joinPath({dir, kAppExe});
    for (const std::string& lnk : shortcutPaths(ctx.user)) {
        ignore(makeDirs(pathDir(lnk)));
        if (Error e = shortcut(ctx, lnk, target, dir, target)) ctx.log.line("raccourci non créé : " + lnk + " : " + e.text);
    }
}

void registerInstallation(const RunContext& ctx, const std::string& dir) {
    if (Error e = registerApp(ctx, dir, joinPath({dir, kAppExe}), joinPath({dir, kUninstallerExe}), folderSizeKB(dir)))
        ctx.log.line("inscription incomplète : " + e.text);
}

// Everything that happens in the staging folder, up to a new installation ready to put in place.
// The installed version is only read, and keeps running.
Error build(const std::string& dir, const std::string& work, const RunContext& ctx, const InstallSettings& settings,
            const Progress& progress) {
    const InstallPercents& at = kInstallPercents;
    const std::string stage = stagingPath(dir);
    if (Error e = checkSpace(dir, settings.spareBytes)) return e;

    const std::string base = serverBase(settings.defaultServerHost, settings.serverEnvDir);
    const std::string zipPath = joinPath({work, "logiciel.zip"});
    // Needed by the product, and shares nothing with it: fetched while the product downloads and unpacks.
    NodeDownload portableNode(dir, work, ctx, settings, at.node, progress);
    progress.say("Téléchargement du logiciel…", at.download, "Source : " + base);
    const std::string zipUrl = base + "/api/telecharger/logiciel";
    if (Error e = download(zipUrl, zipPath, "Téléchargement du logiciel", progress.band(at.download, at.downloadEnd),
                           downloadTiming(ctx, settings)))
        return e.within("Téléchargement impossible");
    // Whoever serves the archive, it is run only when the maintainers' key signed it.
    if (!settings.productKey.builtIn())
        ctx.log.line("origine du logiciel non vérifiée : ce programme n'a pas de clé de signature intégrée");
    else if (Error e = checkProductSignature(zipUrl, zipPath, zipPath + ".sig", settings.productKey,
                                             downloadTiming(ctx, settings, kSignatureMaxBytes)))
        return e;

    if (Error e = checkSpace(dir, unpackedBytes(zipPath) + settings.spareBytes)) return e;
    progress.say("Installation des fichiers…", at.unzip, "Décompression");
    // Checked on the archive's entry list, before anything of it is written.
    if (Error e = unzip(zipPath, stage, 1, "Installation des fichiers…", progress.band(at.unzip, at.unzipEnd), ctx.log,
                        kAppExe))
        return e.within("Décompression impossible");
    // The registration's uninstall command names this copy: it goes in with the switch, so that a
    // registered installation never lacks it.
    if (Error e = copyFile(selfPath(), joinPath({stage, kUninstallerExe})))
        return e.within("Copie du programme de désinstallation impossible");

    if (Error e = provideNode(stage, dir, ctx, settings, at.node, progress, portableNode)) return e;
    // On the disk before anything old can be deleted, and while the product still runs.
    if (Error e = flushTree(stage)) return e.within("Écriture de la nouvelle version impossible");
    return {};
}

// The sequence up to its first failure, which it returns as the sentence the user reads.
Error sequence(const InstallFolder& folder, const RunContext& ctx, const InstallSettings& settings,
               const Progress& progress) {
    const InstallPercents& at = kInstallPercents;
    progress.say("Préparation…", at.prepare, "Dossier d'installation : " + folder.path());
    if (Error e = recoverInstall(folder, ctx, settings.pause)) return e;
    const std::string& dir = folder.path();
    Journal journal;
    if (Error e = beginStaging(dir, journal)) return e;
    const std::string work = joinPath({ctx.temp, kWorkFolderName});
    ignore(makeDirs(work));

    // A failure, or a fault thrown, before the commit drops the staging area; from the commit on
    // the journal decides.
    struct Abandon {
        const Journal& j;
        const SetupLog& log;
        const Pause& pause;
        bool armed = true;
        ~Abandon() {
            // What cannot go now stays with its journal: the next start tries again.
            if (armed)
                if (Error e = abandonStaging(j, pause)) log.line(e.text);
        }
    } abandon{journal, ctx.log, settings.pause};
    if (Error e = build(dir, work, ctx, settings, progress)) return e;
    abandon.armed = false;
    progress.say("Arrêt de KRV Stage Forge…", at.stop, "Mise en place de la nouvelle version");
    stopApp(ctx, dir);
    if (Error e = commitStaged(journal, settings.pause)) return e;

    progress.say("Création des raccourcis…", at.shortcuts, "Bureau et menu Démarrer");
    makeShortcuts(ctx, dir);
    progress.say("Finalisation…", at.finish, "Inscription dans « Applications et fonctionnalités »");
    registerInstallation(ctx, dir);
    // The new version works: what could not be cleaned up yet is for the next start.
    if (Error e = endStaging(journal)) ctx.log.line(e.text);
    ignore(removeTree(work));

    progress.send(finalStep("Installation terminée", at.done, "KRV Stage Forge est installé dans " + dir, dir));
    return {};
}

}  // namespace

Error recoverInstall(const InstallFolder& folder, const RunContext& ctx, const Pause& pause) {
    const std::string& dir = folder.path();
    if (!exists(journalPath(dir))) return {};
    // A product started from a half-placed folder, or an npm left by the killed run, would hold
    // the very files the recovery moves.
    stopApp(ctx, dir);
    const Error e = settleStaged(dir, pause, [&] {
        makeShortcuts(ctx, dir);
        registerInstallation(ctx, dir);
    });
    ctx.log.line(e ? "installation interrompue non reprise : " + e.text : "installation interrompue reprise : " + dir);
    return e;
}

Error install(const InstallFolder& folder, const RunContext& ctx, const InstallSettings& settings,
              const Progress& progress) {
    Error failed;
    // Last resort: whatever goes wrong below becomes the run's one error step.
    try {
        failed = sequence(folder, ctx, settings, progress);
    } catch (const std::exception& e) {
        failed = Error(std::string("Erreur inattendue : ") + e.what());
    } catch (...) {
        failed = Error("Erreur inattendue pendant l'installation.");
    }
    if (failed) progress.send(errorStep(failed.text));
    return failed;
}

InstallSettings setupSettings() {
    const std::string self = selfPath();
    InstallSettings s{.defaultServerHost = KRV_DEFAULT_SERVER_HOST,
                      .serverEnvDir = self.empty() ? std::string() : pathDir(self),
                      // The version of the archive whose digest the build was given.
                      .node = {KRV_NODE_DIST_BASE, "v22.20.0", KRV_NODE_ZIP_SHA256},
                      .productKey = kProductKey};
    return s;
}

}  // namespace krv
