#pragma once
#include <string>

#include "core/error.h"
#include "core/step.h"
#include "platform/path.h"
#include "platform/setup_log.h"

namespace krv {

// Where the entry with this stored name goes under dest, or "" when it is skipped.
// strip > 0 first cleans the name as a slash path and removes that many leading elements
// (a name with no more elements than that is skipped). A name that is empty, contains ".."
// anywhere or holds a NUL is skipped; "/" and "\" both separate elements on disk. As a last
// guard the joined path must lie inside dest, and on Windows no element may hold a character
// a file name cannot (control characters, < > : " | ? *; ':' names a drive or an alternate
// stream) or be a device name (CON, NUL, COM1, LPT¹.txt, CONIN$, CLOCK$, ...).
std::string entryTarget(const std::string& dest, const std::string& stored, int strip,
                        PathStyle style = nativePathStyle);

// Unpacks the zip archive src into dest (created when missing): entries in archive order,
// strip leading elements removed as entryTarget says, folders created 0755, files written
// 0755 over any same-named file. Nothing is ever deleted. A step (phase, percent) is said
// for every written file whose index is a multiple of 40, at from + (to - from) * i / count
// with band's from and to.
// The first failure ends the run and is returned unchanged (the reader's error for a
// missing or damaged archive); files already written stay. Each skipped entry is named in log.
// A non-empty required is a file the archive must hold at dest's top level (after strip):
// without it the archive's entry list is refused before anything is written.
Error unzip(const std::string& src, const std::string& dest, int strip, const std::string& phase, const Progress& band,
            const SetupLog& log = SetupLog(), const std::string& required = "");

}  // namespace krv
