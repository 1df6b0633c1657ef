#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/pause.h"
#include "engine/journal.h"

namespace krv {

// An entry another program holds open is tried again this many times, this far apart, before
// the switch is undone (a virus scan or an indexer lets go within a few seconds).
inline constexpr int kHeldRetries = 20;
inline constexpr std::chrono::milliseconds kHeldRetryPause{250};

// Starts building a new installation of dir (a checked folder's path) beside it: the journal
// first, so a kill from here on is undone by the next start; then dir when missing (the
// highest folder made is remembered) and an empty staging folder. Leftovers beside dir that no
// journal explains are refused (ErrorKind::leftovers), but a cut-short uninstall's mark is taken
// over (Journal::afterRemoval); a folder that cannot be made is
// "Création du dossier impossible : …". On failure nothing it made stays. dir is only read:
// the installed version keeps running while the new one is built.
Error beginStaging(const std::string& dir, Journal& out);

// Puts the staged installation in place, by renames only, so that every entry keeps its
// content, times, attributes and permissions, and a link stays a link (never followed):
// - the entries of dir that the new installation replaces go aside, whole;
// - what they held that the new installation lacks (the user's files inside the product's
//   folders), except what npm makes, goes into the new installation;
// - the new entries go into dir.
// Anything else in dir (the user's own files and folders, the portable Node.js) stays where it
// is, untouched. Each phase is in the journal, on the disk, before it starts. afterMove, when
// given, runs after every rename. An entry held open is retried (kHeldRetries); the first
// failure undoes what was done and says which file which program holds ("Le fichier … est
// utilisé par « notepad.exe » : ferme ce programme puis réessaie.", ErrorKind::inUse). When
// the undo fails too, the journal stays for the next start and the error
// (ErrorKind::leftovers) names the folders left beside dir.
Error commitStaged(Journal& j, const Pause& pause, const std::function<void()>& afterMove = {});

// After the work that follows the switch: the old entries and the journal removed. What cannot
// be removed yet stays with its journal, for the next start, and the error names it.
Error endStaging(const Journal& j);

// A run that failed before its switch: staging folder, folders it made and journal removed (a
// run begun over a cut-short uninstall leaves that uninstall's mark instead). A staging folder
// held is tried again (kHeldRetries, pause between); one that still cannot be removed keeps its
// journal, and the error (ErrorKind::leftovers) names it.
Error abandonStaging(const Journal& j, const Pause& pause);

// What a start does first for dir (a checked folder's path): a run killed before its switch
// ended is undone (the old installation back, byte for byte; staging leftovers removed); one
// killed after is finished (finish does the work that follows the switch, then endStaging),
// unless the folder lost its application since (then only the leftovers go). A cut-short
// uninstall's leftovers beside dir are removed, its mark kept. Only what the journal names is
// moved. An error when the journal cannot be read, or the undo or a removal cannot be completed
// (ErrorKind::leftovers): the journal then stays for the next start.
Error settleStaged(const std::string& dir, const Pause& pause, const std::function<void()>& finish);

}  // namespace krv
