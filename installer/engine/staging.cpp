#include "engine/staging.h"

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

// Visits, below old (relative path rel), every file the staging folder lacks and npm does not
// make, and every folder to create for them.
void eachCarried(const std::string& old, const std::string& stage, const std::string& rel,
                 const std::function<void(const std::string& rel, bool isDir)>& visit) {
    std::vector<std::string> names;
    if (listFolder(rel.empty() ? old : joinPath({old, rel}), names)) return;
    for (const std::string& n : names) {
        const std::string r = rel.empty() ? n : joinPath({rel, n});
        if (madeByNpm(r)) continue;
        const bool dir = isDirectory(joinPath({old, r}));
        if (!dir && exists(joinPath({stage, r}))) continue;  // the archive's copy wins
        visit(r, dir);
        if (dir) eachCarried(old, stage, r, visit);
    }
}

Error moveHeld(const std::string& from, const std::string& to, const Pause& pause) {
    Error e = movePath(from, to);
    for (int i = 0; e && e.kind == ErrorKind::inUse && i < kHeldRetries; ++i) {
        pause(kHeldRetryPause);
        e = movePath(from, to);
    }
    return e;
}

// Moves every entry of from into to; failed names the entry that could not be moved.
Error moveAll(const std::string& from, const std::string& to, const Pause& pause,
              const std::function<void()>& afterMove, std::string& failed) {
    if (!exists(from)) return {};
    std::vector<std::string> names;
    if (Error e = listFolder(from, names)) return e;
    for (const std::string& n : names) {
        if (Error e = moveHeld(joinPath({from, n}), joinPath({to, n}), pause)) {
            failed = joinPath({from, n});
            return e;
        }
        if (afterMove) afterMove();
    }
    return {};
}

// Said while the file is still held, since the holder is asked for by path.
Error heldError(const Error& e, const std::string& entry) {
    if (e.kind != ErrorKind::inUse) return e.within("Mise en place de la nouvelle version impossible");
    const HeldFile h = findHeldFile(entry);
    const std::string who = h.program.empty() ? "un autre programme" : "« " + h.program + " »";
    return Error("Le fichier " + (h.path.empty() ? entry : h.path) + " est utilisé par " + who +
                 " : ferme ce programme puis réessaie.")
        .withKind(ErrorKind::inUse);
}

// Takes a commit back from wherever it stopped: the new entries back to the staging folder,
// the old ones back into dir, then the staging area dropped.
Error undoCommit(Journal& j, const Pause& pause) {
    const std::string old = previousPath(j.dir);
    std::string failed;
    Error e;
    // While placing, dir holds only staged entries: every old one was moved out first.
    if (j.phase == CommitPhase::placingNew) {
        e = moveAll(j.dir, stagingPath(j.dir), pause, {}, failed);
        // From here dir takes old entries back: a later undo must not move them out again.
        if (e.ok()) {
            j.phase = CommitPhase::movingOld;
            e = saveJournal(j);
        }
    }
    if (e.ok()) e = moveAll(old, j.dir, pause, {}, failed);
    if (e.ok() && exists(old)) e = removeEmptyFolder(old);
    if (e) return e.within("Retour à l'installation précédente impossible").withKind(ErrorKind::leftovers);
    j.phase = CommitPhase::staging;
    abandonStaging(j);
    return {};
}

}  // namespace

Error beginStaging(const std::string& dir, Journal& out) {
    out = Journal{dir, "", CommitPhase::staging};
    for (const std::string& p : {stagingPath(dir), previousPath(dir), journalPath(dir)})
        if (exists(p))
            return Error("Le dossier " + p + " existe déjà : déplace-le ou supprime-le, puis réessaie.")
                .withKind(ErrorKind::leftovers);
    for (std::string p = dir; !exists(p) && pathDir(p) != p; p = pathDir(p)) out.made = p;
    Error e = makeDirs(pathDir(dir));
    if (e.ok()) e = saveJournal(out);
    if (e.ok()) e = makeDirs(dir);
    if (e.ok()) e = makeDirs(stagingPath(dir));
    if (e.ok()) return {};
    abandonStaging(out);
    return e.within("Création du dossier impossible");
}

Error carryOver(const std::string& dir) {
    const std::string stage = stagingPath(dir);
    Error first;
    eachCarried(dir, stage, "", [&](const std::string& rel, bool isDir) {
        if (first) return;
        const std::string to = joinPath({stage, rel});
        first = isDir ? makeDirs(to) : copyFile(joinPath({dir, rel}), to);
    });
    return first;
}

int64_t carriedBytes(const std::string& dir) {
    int64_t total = 0;
    eachCarried(dir, stagingPath(dir), "", [&](const std::string& rel, bool isDir) {
        if (!isDir) total += std::max<int64_t>(0, fileSize(joinPath({dir, rel})));
    });
    return total;
}

Error commitStaged(Journal& j, const Pause& pause, const std::function<void()>& afterMove) {
    const std::string old = previousPath(j.dir), stage = stagingPath(j.dir);
    std::string failed;
    j.phase = CommitPhase::movingOld;
    Error e = saveJournal(j);
    if (e.ok()) e = makeDirs(old);
    if (e.ok()) e = moveAll(j.dir, old, pause, afterMove, failed);
    if (e.ok()) {
        j.phase = CommitPhase::placingNew;
        e = saveJournal(j);
    }
    if (e.ok()) e = moveAll(stage, j.dir, pause, afterMove, failed);
    if (e.ok()) {
        j.phase = CommitPhase::placed;
        e = saveJournal(j);
    }
    if (e.ok()) {
        ignore(removeEmptyFolder(stage));
        return {};
    }
    const Error said = failed.empty() ? e.within("Mise en place de la nouvelle version impossible") : heldError(e, failed);
    if (Error u = undoCommit(j, pause)) return Error(said.text + " " + u.text).withKind(said.kind);
    return said;
}

void endStaging(const Journal& j) {
    ignore(removeTree(stagingPath(j.dir)));
    if (removeTree(previousPath(j.dir)).ok()) ignore(dropJournal(j.dir));
}

void abandonStaging(const Journal& j) {
    ignore(removeTree(stagingPath(j.dir)));
    ignore(dropJournal(j.dir));
    if (j.made.empty()) return;
    // Only folders left empty: anything else in them is not ours.
    for (std::string p = j.dir; removeEmptyFolder(p).ok() && p != j.made; p = pathDir(p)) {
    }
}

Error recoverStaged(const std::string& dir, const Pause& pause, const std::function<void()>& finish) {
    Journal j;
    bool found = false;
    if (Error e = loadJournal(dir, j, found)) return e.within("Reprise de l'installation interrompue impossible").withKind(ErrorKind::leftovers);
    if (!found) return {};
    switch (j.phase) {
        case CommitPhase::staging: abandonStaging(j); return {};
        case CommitPhase::movingOld:
        case CommitPhase::placingNew: return undoCommit(j, pause);
        case CommitPhase::placed: break;
    }
    finish();
    endStaging(j);
    return {};
}

}  // namespace krv
