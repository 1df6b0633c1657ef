/*
 * Goes through the folders this run may touch and has the engine settle each one that still holds
 * a journal.
 */
#include "modes/recovery.h"

#include <algorithm>

#include "core/text.h"
#include "engine/install.h"
#include "engine/journal.h"
#include "integration/registration.h"
#include "modes/setup.h"
#include "platform/fs.h"

namespace krv {

void recoverInterruptedRuns(const std::string& dirArg, const RunContext& ctx, const Pause& pause) {
    std::vector<std::string> dirs;
    for (const std::string& d : {trim(dirArg), currentDir(), defaultDir(ctx.user)}) {
        const std::string abs = d.empty() ? std::string() : absolutePath(d);
        // When -dir names the registered folder, both give the same absolute path and it is
        // handled once.
        if (!abs.empty() && std::find(dirs.begin(), dirs.end(), abs) == dirs.end()) dirs.push_back(abs);
    }
    for (const std::string& dir : dirs) {
        if (!exists(journalPath(dir))) continue;
        // A failure is only logged, so the remaining folders still get their turn.
        const Error e = recoverInterrupted(dir, ctx, pause);
        ctx.log.line(e ? "installation interrompue non reprise : " + e.text : "installation interrompue reprise : " + dir);
    }
}

}  // namespace krv
