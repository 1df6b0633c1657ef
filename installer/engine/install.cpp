#include "engine/install.h"

#include <exception>

#include "core/product.h"
#include "core/step.h"
#include "engine/download.h"
#include "engine/node.h"
#include "engine/server.h"
#include "engine/unzip.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "windows/registration.h"
#include "windows/shortcut.h"
#include "windows/stop_app.h"

namespace krv {
namespace {

void fail(const std::string& text) { send(step{"", 0, "", false, text, ""}); }

void sequence(const std::string& dir) {
    say("Préparation…", 2, "Dossier d'installation : " + dir);
    stopApp(dir);
    if (Error e = makeDirs(dir)) return fail("Création du dossier impossible : " + e.text);
    const std::string base = serverBase();
    const std::string work = joinPath({tempDir(), kWorkFolderName});
    ignore(makeDirs(work));
    const std::string zipPath = joinPath({work, "logiciel.zip"});

    say("Téléchargement du logiciel…", 5, "Source : " + base);
    if (Error e = download(base + "/api/telecharger/logiciel", zipPath, "Téléchargement du logiciel", 5, 35))
        return fail("Téléchargement impossible : " + e.text);

    say("Installation des fichiers…", 36, "Décompression");
    if (Error e = unzip(zipPath, dir, 1, "Installation des fichiers…", 36, 55))
        return fail("Décompression impossible : " + e.text);

    if (!provideNode(dir, work)) return;

    say("Création des raccourcis…", 94, "Bureau et menu Démarrer");
    const std::string target = joinPath({dir, kAppExe});
    if (!exists(target)) return fail("L'application est absente de l'archive téléchargée.");
    for (const std::string& lnk : shortcutPaths()) {
        ignore(makeDirs(pathDir(lnk)));
        shortcut(lnk, target, dir, target);
    }

    say("Finalisation…", 97, "Inscription dans « Applications et fonctionnalités »");
    const std::string uninst = joinPath({dir, kUninstallerExe});
    std::string self;
    if (!readFile(selfPath(), self)) ignore(writeFile(uninst, self, 0755));
    registerApp(dir, target, uninst, folderSizeKB(dir));
    ignore(removeTree(work));

    send(step{"Installation terminée", 100, "KRV Stage Forge est installé dans " + dir, true, "", dir});
}

}  // namespace

void install(const std::string& dir) {
    // Last resort: whatever goes wrong below becomes the run's one error step.
    try {
        sequence(dir);
    } catch (const std::exception& e) {
        fail(std::string("Erreur inattendue : ") + e.what());
    } catch (...) {
        fail("Erreur inattendue pendant l'installation.");
    }
}

}  // namespace krv
