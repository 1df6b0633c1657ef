#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/pause.h"
#include "engine/journal.h"

namespace krv {

// An entry another program holds open is tried again this many times, this far apart, before
// the commit is undone (a virus scan or an indexer lets go within a few seconds).
inline constexpr int kHeldRetries = 20;
inline constexpr std::chrono::milliseconds kHeldRetryPause{250};

// Starts building a new installation of dir (absolute) beside it: the journal first, so a kill
// from here on is undone by the next start; then dir when missing (the highest folder made is
// remembered) and an empty staging folder. Leftovers beside dir that no journal explains are
// refused (ErrorKind::leftovers); a folder that cannot be made is "Création du dossier
// impossible : …". On failure nothing it made stays.
Error beginStaging(const std::string& dir, Journal& out);

// Copies into the staging folder what dir holds and the new installation lacks: the user's
// own files, the portable Node.js. What npm makes (a component's node_modules and
// package-lock.json) is left for npm. dir is only read.
Error carryOver(const std::string& dir);
// Bytes carryOver copies at most: dir's files apart from what npm makes.
int64_t carriedBytes(const std::string& dir);

// Puts the staged installation in place by renames: dir's entries aside, then the staging
// folder's into dir, the journal saved before each phase. afterMove, when given, runs after
// every rename. An entry held open is retried (kHeldRetries); the first failure undoes what
// was done and the error says which file which program holds ("Le fichier … est utilisé par
// « notepad.exe » : ferme ce programme puis réessaie.", ErrorKind::inUse). When the undo
// fails too, the journal is kept for the next start.
Error commitStaged(Journal& j, const Pause& pause, const std::function<void()>& afterMove = {});

// After the work that follows the commit: the old installation and the journal removed. What
// cannot be removed yet stays with its journal, for the next start.
void endStaging(const Journal& j);

// A run that failed before its commit: staging folder, folders it made and journal removed.
void abandonStaging(const Journal& j);

// What the next start does first for dir: a run killed before its commit ended is undone
// (the old installation back, byte for byte; staging leftovers removed); one killed after is
// finished (finish does the work that follows the commit, then endStaging). An error when the
// journal cannot be read or the undo cannot be completed (ErrorKind::leftovers).
Error recoverStaged(const std::string& dir, const Pause& pause, const std::function<void()>& finish);

}  // namespace krv
