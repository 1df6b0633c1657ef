#pragma once
#include <string>
#include <vector>

#include "core/error.h"

namespace krv {

// How far the switch to a new installation of one folder has gone. It moves aside the old
// entries the new installation replaces (movingOld), takes the user's files found inside them
// into the new ones (carrying), then puts the new entries in place (placingNew). removing: an
// uninstall began deleting the folder and what lies beside it; whatever it left is the
// product's, for the next uninstall to finish or the next install to update.
enum class CommitPhase { staging, movingOld, carrying, placingNew, placed, removing };

// What the next start needs to finish or undo a run that was killed: written beside the
// install folder before each phase begins, and on the disk before the phase's first rename.
// The lists are what the switch may move, so that an undo never moves anything else.
struct Journal {
    std::string dir;   // the install folder: the checked folder's final name
    std::string made;  // the highest folder this run created for dir; "" when dir existed
    CommitPhase phase = CommitPhase::staging;
    std::vector<std::string> replaced;  // names the new installation puts in dir (top level)
    std::vector<std::string> carried;   // paths below those names kept from the old installation
    // This run began over a cut-short uninstall: given up before its switch, the folder goes
    // back to the removal's hands rather than losing its mark.
    bool afterRemoval = false;
};

// Beside dir, on its volume, under names no installation or user file carries, and folders
// only (where a standard user may make folders but not files, as at a drive's root): the new
// installation being built, the old one's entries during the switch, the journal's folder.
std::string stagingPath(const std::string& dir);
std::string previousPath(const std::string& dir);
std::string journalPath(const std::string& dir);

// Replaces the journal of j.dir whole, its folder made when missing (a kill leaves the previous
// one or this one).
Error saveJournal(const Journal& j);
// found is false when dir has no journal (a journal folder left empty by a kill is removed).
// One that cannot be read, or that names another
// folder or a path leaving its folder, is an error: nothing is to be done on its word.
Error loadJournal(const std::string& dir, Journal& out, bool& found);
// The journal and its folder removed (only that folder's own files).
Error dropJournal(const std::string& dir);

}  // namespace krv
