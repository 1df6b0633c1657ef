#pragma once
#include <string>

#include "core/error.h"

namespace krv {

// How far a staged installation of one folder has gone. The commit moves the old
// installation's entries aside (movingOld), then the new one's into place (placingNew).
enum class CommitPhase { staging, movingOld, placingNew, placed };

// What the next start needs to finish or undo a run that was killed: written beside the
// install folder before each phase begins, and flushed to the disk.
struct Journal {
    std::string dir;   // the install folder, absolute
    std::string made;  // the highest folder this run created for dir; "" when dir existed
    CommitPhase phase = CommitPhase::staging;
};

// Beside dir, on its volume, under names no installation or user file carries: the new
// installation being built, the old one's entries during the commit, and the journal.
std::string stagingPath(const std::string& dir);
std::string previousPath(const std::string& dir);
std::string journalPath(const std::string& dir);

// Replaces the journal of j.dir whole (a kill leaves the previous one or this one).
Error saveJournal(const Journal& j);
// found is false when dir has no journal; a journal that cannot be read is an error.
Error loadJournal(const std::string& dir, Journal& out, bool& found);
Error dropJournal(const std::string& dir);

}  // namespace krv
