#include "engine/staging.h"

#include <algorithm>
#include <vector>

#include "core/product.h"
#include "platform/fs.h"
#include "platform/held_file.h"
#include "platform/path.h"

namespace krv {
namespace {

bool madeByNpm(const std::string& rel) {
    for (const char* c : kComponents)
        for (const char* made : {"node_modules", "package-lock.json"})
            if (rel == joinPath({c, made})) return true;
    return false;
}

// What path is; a kind that cannot be told fails the plan: a folder taken for missing, or for a
// file, would leave the user's files in it to be deleted with the old version.
Error kindOf(const std::string& path, EntryKind& kind) {
    kind = entryKind(path);
    return kind == EntryKind::unreadable ? Error("impossible de lire " + path) : Error();
}

// Below rel, a folder both installations have: what the old one holds and the new one lacks.
// A folder both have is entered; any other entry the new one has wins over the old one's.
Error planCarried(const std::string& dir, const std::string& stage, const std::string& rel,
                  std::vector<std::string>& out) {
    std::vector<std::string> names;
    if (Error e = listFolder(joinPath({dir, rel}), names)) return e;
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string r = joinPath({rel, n});
        if (madeByNpm(r)) continue;
        EntryKind theirs, ours;
        if (Error e = kindOf(joinPath({stage, r}), theirs)) return e;
        if (theirs == EntryKind::missing) out.push_back(r);
        if (theirs != EntryKind::folder) continue;
        if (Error e = kindOf(joinPath({dir, r}), ours)) return e;
        if (ours == EntryKind::folder)
            if (Error e = planCarried(dir, stage, r, out)) return e;
    }
    return {};
}

Error planSwitch(Journal& j) {
    const std::string stage = stagingPath(j.dir);
    j.replaced.clear();
    j.carried.clear();
    if (Error e = listFolder(stage, j.replaced)) return e;
    std::sort(j.replaced.begin(), j.replaced.end());
    for (const std::string& n : j.replaced) {
        EntryKind ours, theirs;
        if (Error e = kindOf(joinPath({j.dir, n}), ours)) return e;
        if (Error e = kindOf(joinPath({stage, n}), theirs)) return e;
        if (ours == EntryKind::folder && theirs == EntryKind::folder)
            if (Error e = planCarried(j.dir, stage, n, j.carried)) return e;
    }
    return {};
}

// Every folder whose entries the switch renames; on the disk before the journal moves on, so
// that its word never runs ahead of the renames.
Error flushSwitch(const Journal& j) {
    std::vector<std::string> folders{j.dir, stagingPath(j.dir), previousPath(j.dir)};
    for (const std::string& rel : j.carried)
        for (const std::string& root : {stagingPath(j.dir), previousPath(j.dir)}) folders.push_back(pathDir(joinPath({root, rel})));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& f : folders)
        if (exists(f))
            if (Error e = flushFolder(f)) return e;
    return {};
}

// j.phase changes only once the disk says so: a failed save leaves the phase before it to undo.
Error nextPhase(Journal& j, CommitPhase phase) {
    if (Error e = flushSwitch(j)) return e;
    Journal next = j;
    next.phase = phase;
    if (Error e = saveJournal(next)) return e;
    j.phase = phase;
    return {};
}

Error moveHeld(const std::string& from, const std::string& to, const Pause& pause) {
    Error e = movePath(from, to);
    for (int i = 0; e && e.kind == ErrorKind::inUse && i < kHeldRetries; ++i) {
        pause(kHeldRetryPause);
        e = movePath(from, to);
    }
    return e;
}

// Moves each listed path from one root to the other, in order; one that is not there (never
// was, or already moved) is passed over. An undo also passes over a path whose place is taken:
// what stands there is not the switch's to move. failed names the entry that could not be moved.
enum class Direction { forward, undo };
Error moveListed(const std::vector<std::string>& rels, const std::string& from, const std::string& to,
                 const Pause& pause, const std::function<void()>& afterMove, std::string& failed,
                 Direction direction = Direction::forward) {
    for (const std::string& rel : rels) {
        const std::string src = joinPath({from, rel}), dst = joinPath({to, rel});
        if (!exists(src) || (direction == Direction::undo && exists(dst))) continue;
        if (Error e = moveHeld(src, dst, pause)) {
            failed = src;
            return e;
        }
        if (afterMove) afterMove();
    }
    return {};
}

std::vector<std::string> reversed(std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

// Said while the file is still held, since the holder is asked for by path.
Error heldError(const Error& e, const std::string& entry) {
    if (e.kind != ErrorKind::inUse) return e.within("Mise en place de la nouvelle version impossible");
    const HeldFile h = findHeldFile(entry);
    // A folder can be held with no file open in it: by a program working in it.
    if (h.path.empty() && isDirectory(entry))
        return Error("Le dossier " + entry +
                     " est utilisé : un programme y a un fichier ouvert ou y travaille (une fenêtre de commande, "
                     "un éditeur, KRV Stage Forge lui-même). Ferme ce programme puis réessaie.")
            .withKind(ErrorKind::inUse);
    const std::string who = h.program.empty() ? "un autre programme" : "« " + h.program + " »";
    return Error("Le fichier " + (h.path.empty() ? entry : h.path) + " est utilisé par " + who +
                 " : ferme ce programme puis réessaie.")
        .withKind(ErrorKind::inUse);
}

// What is left beside dir, for a message.
std::string leftBeside(const std::string& dir) {
    std::string out;
    for (const std::string& p : {stagingPath(dir), previousPath(dir), journalPath(dir)})
        if (exists(p)) out += (out.empty() ? "" : ", ") + p;
    return out;
}

Error leftovers(const Error& e, const std::string& context, const std::string& dir) {
    return Error(context + " : " + e.text + " Restent à côté du dossier : " + leftBeside(dir) + ".")
        .withKind(ErrorKind::leftovers);
}

// The new version's staging folder and the old version's, both tried: the first failure.
Error removeBeside(const std::string& dir) {
    Error e = removeTree(stagingPath(dir));
    if (Error o = removeTree(previousPath(dir)); e.ok()) e = o;
    return e;
}

// Takes a switch back from wherever it stopped, each phase undone from its own journal entry so
// that a kill during the undo is undone again from there.
Error undoSwitch(Journal& j, const Pause& pause) {
    const std::string old = previousPath(j.dir), stage = stagingPath(j.dir);
    std::string failed;
    Error e;
    if (j.phase == CommitPhase::placingNew) {
        e = moveListed(reversed(j.replaced), j.dir, stage, pause, {}, failed, Direction::undo);
        if (e.ok()) e = nextPhase(j, CommitPhase::carrying);
    }
    if (e.ok() && j.phase == CommitPhase::carrying) {
        e = moveListed(reversed(j.carried), stage, old, pause, {}, failed, Direction::undo);
        if (e.ok()) e = nextPhase(j, CommitPhase::movingOld);
    }
    if (e.ok() && j.phase == CommitPhase::movingOld) {
        e = moveListed(reversed(j.replaced), old, j.dir, pause, {}, failed, Direction::undo);
        if (e.ok() && exists(old)) e = removeEmptyFolder(old);
        if (e.ok()) e = nextPhase(j, CommitPhase::staging);
    }
    if (e) return leftovers(e, "Retour à l'installation précédente impossible", j.dir);
    return abandonStaging(j, pause);
}

}  // namespace

Error beginStaging(const std::string& dir, Journal& out) {
    out = Journal{dir, "", CommitPhase::staging, {}, {}};
    Journal found;
    bool journaled = false;
    // A cut-short uninstall's mark is taken over: this run makes the folder whole again, as an
    // update does, and gives it back to the removal if it stops before its switch.
    out.afterRemoval = loadJournal(dir, found, journaled).ok() && journaled && found.phase == CommitPhase::removing;
    for (const std::string& p : {stagingPath(dir), previousPath(dir), journalPath(dir)})
        if (exists(p) && !(out.afterRemoval && p == journalPath(dir)))
            return Error("Le dossier " + p + " existe déjà : déplace-le ou supprime-le, puis réessaie.")
                .withKind(ErrorKind::leftovers);
    for (std::string p = dir; !exists(p) && pathDir(p) != p; p = pathDir(p)) out.made = p;
    Error e = makeDirs(pathDir(dir));
    if (e.ok()) e = saveJournal(out);
    if (e.ok()) e = makeDirs(dir);
    if (e.ok()) e = makeDirs(stagingPath(dir));
    if (e.ok()) return {};
    const Error said = e.within("Création du dossier impossible");
    if (Error a = abandonStaging(out, sleepFor)) return Error(said.text + " " + a.text).withKind(ErrorKind::leftovers);
    return said;
}

Error commitStaged(Journal& j, const Pause& pause, const std::function<void()>& afterMove) {
    const std::string old = previousPath(j.dir), stage = stagingPath(j.dir);
    std::string failed;
    Error e = planSwitch(j);
    if (e.ok()) e = makeDirs(old);
    if (e.ok()) e = nextPhase(j, CommitPhase::movingOld);
    if (e.ok()) e = moveListed(j.replaced, j.dir, old, pause, afterMove, failed);
    if (e.ok()) e = nextPhase(j, CommitPhase::carrying);
    if (e.ok()) e = moveListed(j.carried, old, stage, pause, afterMove, failed);
    if (e.ok()) e = nextPhase(j, CommitPhase::placingNew);
    if (e.ok()) e = moveListed(j.replaced, stage, j.dir, pause, afterMove, failed);
    if (e.ok()) e = nextPhase(j, CommitPhase::placed);
    if (e.ok()) {
        ignore(removeEmptyFolder(stage));
        return {};
    }
    const Error said = failed.empty() ? e.within("Mise en place de la nouvelle version impossible") : heldError(e, failed);
    if (j.phase == CommitPhase::staging) {
        if (Error a = abandonStaging(j, pause)) return Error(said.text + " " + a.text).withKind(ErrorKind::leftovers);
        return said;
    }
    if (Error u = undoSwitch(j, pause)) return Error(said.text + " " + u.text).withKind(ErrorKind::leftovers);
    return said;
}

Error endStaging(const Journal& j) {
    Error e = removeBeside(j.dir);
    // The journal goes last: while anything beside dir remains, it is what explains it.
    if (e.ok()) e = dropJournal(j.dir);
    return e ? leftovers(e, "Nettoyage de l'ancienne version impossible", j.dir) : Error();
}

Error abandonStaging(const Journal& j, const Pause& pause) {
    // A program that has only just ended (npm, its console) or a virus scanner reading the new
    // files may hold part of it for a moment.
    Error e = removeTree(stagingPath(j.dir));
    for (int i = 0; e && i < kHeldRetries; ++i) {
        pause(kHeldRetryPause);
        e = removeTree(stagingPath(j.dir));
    }
    // Before the switch only an empty one can be there: anything in it is not the journal's.
    if (exists(previousPath(j.dir)))
        if (Error o = removeEmptyFolder(previousPath(j.dir)); e.ok()) e = o;
    // While anything it explains is left, the journal stays to explain it.
    if (e) return leftovers(e, "Nettoyage de l'installation interrompue impossible", j.dir);
    if (j.afterRemoval) {
        if (Error r = saveJournal(Journal{j.dir, "", CommitPhase::removing, {}, {}}))
            return leftovers(r, "Nettoyage de l'installation interrompue impossible", j.dir);
        return {};
    }
    if (Error d = dropJournal(j.dir)) return leftovers(d, "Nettoyage de l'installation interrompue impossible", j.dir);
    if (j.made.empty()) return {};
    // Only folders left empty: anything else in them is not ours.
    for (std::string p = j.dir; removeEmptyFolder(p).ok() && p != j.made; p = pathDir(p)) {
    }
    return {};
}

Error settleStaged(const std::string& dir, const Pause& pause, const std::function<void()>& finish) {
    Journal j;
    bool found = false;
    if (Error e = loadJournal(dir, j, found)) return e.within("Reprise de l'installation interrompue impossible").withKind(ErrorKind::leftovers);
    if (!found) return {};
    switch (j.phase) {
        case CommitPhase::staging: return abandonStaging(j, pause);
        case CommitPhase::movingOld:
        case CommitPhase::carrying:
        case CommitPhase::placingNew: return undoSwitch(j, pause);
        // What a cut-short uninstall left beside the folder is the product's. The folder and its
        // mark stay for whoever comes next, the uninstall that finishes or the install that mends.
        case CommitPhase::removing:
            if (Error e = removeBeside(dir)) return leftovers(e, "Nettoyage de la désinstallation interrompue impossible", dir);
            return {};
        case CommitPhase::placed: break;
    }
    // Deleted by hand since: no shortcut or registration is made for files that are gone.
    if (exists(joinPath({dir, kAppExe}))) finish();
    return endStaging(j);
}

}  // namespace krv
