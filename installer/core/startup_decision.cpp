/*
 * Both functions work from their arguments alone and read nothing from the machine.
 */
#include "core/startup_decision.h"

#include "core/text.h"

namespace krv {

bool runsFromTemp(const std::string& exeDir, const std::string& tempDir) {
    return !exeDir.empty() && !tempDir.empty() && equalFold(exeDir, tempDir);
}

StartValues startupDecision(const StartInputs& in) {
    StartValues v;
    v.update = !in.registered.empty();
    v.dir = v.update ? in.registered : in.defaultDir;
    // Without a registered folder, "-maj" still gives an attended first installation.
    v.autoMode = v.update && (in.maj || runsFromTemp(in.exeDir, in.tempDir));
    return v;
}

}  // namespace krv
