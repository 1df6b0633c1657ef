/*
 * Turns a folder text into an InstallFolder, or into a refusal whose sentence names the trouble.
 * The text is made absolute, then reduced to its final name, and the folders it is compared with
 * go through the same reduction, so that a link and its target count as one place. Tests on where
 * the folder lies come first, then those on what it holds, where the registration, the journal and
 * the application's file each vouch for existing content. The result is emptied at the start and
 * filled only after the last test.
 */
#include "engine/install_folder.h"

#include "core/product.h"
#include "engine/journal.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

// The final name of a folder that may not exist yet: its longest existing part resolved (a
// link, an 8.3 name or another letter case above it is the folder it stands for), the rest
// appended as given.
std::string finalPath(const std::string& abs) {
    // Other spellings of one place (\\?\, this machine's C$ share) become the plain one first.
    const std::string mapped = resolvedPath(abs);
    const std::string plain = mapped.empty() ? abs : mapped;
    std::string head = plain;
    std::string rest;
    // Climbs until something exists, moving each missing name to the front of rest. With only C:\A
    // on disk, C:\A\B\C gives rest "C", then "B\C", and stops at head C:\A. A root that does not
    // exist is its own parent, which ends the climb with the path unresolved.
    while (!exists(head)) {
        const std::string up = pathDir(head);
        if (up == head) return plain;
        rest = rest.empty() ? pathBase(head) : joinPath({pathBase(head), rest});
        head = up;
    }
    const std::string resolved = resolvedPath(head);
    return joinPath({resolved.empty() ? head : resolved, rest});
}

std::vector<std::string> protectedFolders(const RunContext& ctx) {
    std::vector<std::string> out;
    // Folders the context leaves empty are skipped, since an empty path names no place to compare
    // with.
    auto add = [&](const std::string& p) {
        if (!p.empty()) out.push_back(p);
    };
    const UserFolders& u = ctx.user;
    add(u.profile);
    // The profile's own names stay refused when the person's folders were moved elsewhere (OneDrive).
    if (!u.profile.empty())
        for (const char* sub : {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos"})
            add(joinPath({u.profile, sub}));
    for (const std::string* p : {&u.desktop, &u.documents, &u.downloads, &u.pictures, &u.music, &u.videos, &u.appData,
                                 &u.localAppData, &u.programs, &ctx.temp, &ctx.systemRoot, &ctx.oneDrive})
        add(*p);
    for (const std::string& p : ctx.programFiles) add(p);
    return out;
}

// pathWithin takes the outer folder first and accepts equal paths, so holding in both directions
// means one and the same folder.
bool samePath(const std::string& a, const std::string& b) { return pathWithin(a, b) && pathWithin(b, a); }

Error refused(const std::string& text) { return Error(text).withKind(ErrorKind::refused); }

}  // namespace

Error checkInstallFolder(const FolderRequest& request, const RunContext& ctx, std::optional<InstallFolder>& out) {
    out.reset();
    const std::string example = joinPath({ctx.user.programs, kAppName});
    const std::string elsewhere = " Choisis un dossier à part, par exemple " + example + ".";
    const std::string& text = request.text;
    if (text.empty()) return refused("Indique un dossier complet, par exemple " + example + ".");
    if (!isAbsolutePath(text) && request.source == FolderSource::page)
        return refused("« " + text + " » n'est pas un dossier complet. Indique un dossier complet, par exemple " +
                       example + ".");
    // A relative text gets here only from the command line; the page's was refused just above.
    const std::string abs = absolutePath(text);
    if (abs.empty()) return refused("Dossier d'installation illisible : « " + text + " »." + elsewhere);
    const std::string dir = finalPath(abs);
    const std::string cannot = "Impossible d'installer dans « " + dir + " » : ";

    // A root is the one path that is its own parent.
    if (pathDir(dir) == dir)
        return refused(cannot + "c'est la racine d'un lecteur. Choisis un sous-dossier, par exemple " +
                       joinPath({dir, kAppName}) + ".");
    for (const std::string& p : protectedFolders(ctx)) {
        const std::string own = finalPath(absolutePath(p));
        // Refuses only a protected folder itself or one that contains it. A folder below passes:
        // with LOCALAPPDATA\Programs protected, LOCALAPPDATA\Programs\X is accepted, LOCALAPPDATA
        // is not.
        if (own.empty() || !pathWithin(dir, own)) continue;
        if (samePath(dir, own)) return refused(cannot + "c'est un dossier du système ou de tes fichiers personnels." + elsewhere);
        return refused(cannot + "il contient « " + own + " », un dossier du système ou de tes fichiers personnels." +
                       elsewhere);
    }
    if (!ctx.temp.empty()) {
        const std::string work = finalPath(joinPath({ctx.temp, kWorkFolderName}));
        // The opposite direction from the loop above: here being inside is what is refused, as the
        // installation would be emptied along with the work folder.
        if (pathWithin(work, dir))
            return refused(cannot + "il se trouve dans le dossier de travail de l'installation, vidé à chaque installation." +
                           elsewhere);
    }
    if (exists(dir) && !isDirectory(dir)) return refused(cannot + "c'est un fichier, pas un dossier." + elsewhere);

    const bool registered = isAbsolutePath(request.registered) && samePath(dir, finalPath(cleanPath(request.registered)));
    // A switch killed half way leaves a folder its journal accounts for: the recovery needs it.
    Journal journal;
    bool journaled = false;
    // A journal that cannot be read counts as none here, so a folder with files in it then needs
    // the registration or the application's file to be accepted.
    const bool halfSwitched = loadJournal(dir, journal, journaled).ok() && journaled;
    const bool holds = registered || halfSwitched || exists(joinPath({dir, kAppExe}));
    if (!holds && exists(dir) && !isEmptyFolder(dir))
        return refused(cannot + "ce dossier contient déjà des fichiers qui ne sont pas une installation de " + kAppName +
                       ". Choisis un dossier vide, par exemple " + joinPath({dir, kAppName}) + ".");
    // With D:\A registered, choosing D:\B gives false for the last argument, even when D:\B holds
    // an installation; with no absolute registered path it is true.
    out = InstallFolder(dir, holds, registered || !isAbsolutePath(request.registered));
    return {};
}

}  // namespace krv
