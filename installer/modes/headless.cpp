/*
 * Runs an install with no window, reporting on standard error and in the log. A refused command
 * line, a lock that is taken, a folder that fails its check and a failed install all end in the
 * same Error, which gives both the final text and the exit status.
 */
#include "modes/headless.h"

#include <optional>

#include "core/exit_status.h"
#include "core/json.h"
#include "engine/install.h"
#include "engine/install_folder.h"
#include "integration/registration.h"
#include "modes/setup.h"
#include "page/folder_rules.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/setup_lock.h"

namespace krv {

std::string headlessFolder(const CommandLine& c, const RunContext& ctx) {
    return installTarget(c.dir, startValues(c, ctx).dir);
}

int runHeadless(const CommandLine& c, const RunContext& ctx, const InstallSettings& settings) {
    const SetupLog& log = ctx.log;
    Error failed;
    // Declared at function level so that it outlives the branch that takes it and is still in
    // scope while the result is reported.
    SetupLock lock;
    double reached = 0;
    bool ran = false;  // the install's own error step is in the log already
    if (!c.refused.empty()) {
        failed = Error(c.refused).withKind(ErrorKind::refused);
    } else if (!(failed = lock.acquire(ctx.user.localAppData))) {
        // Repeated and error steps are dropped here, so reached stays at the last ordinary step: a
        // failure after 42 prints the error once, then a stop at 42 %.
        const Progress console([&](const step& s) {
            if (s.repeat || s.kind == StepKind::error) return;
            reached = s.percent;
            if (!s.phase.empty()) writeStderr(s.phase + "\n");
        });
        std::optional<InstallFolder> folder;
        failed = checkInstallFolder({headlessFolder(c, ctx), FolderSource::commandLine, currentDir()}, ctx, folder);
        if (!failed) {
            // folder is read only after the check returned no error.
            failed = install(*folder, ctx, settings, loggedProgress(console, log));
            ran = true;
        }
    }
    if (failed) {
        writeStderr("Erreur : " + failed.text + "\n");
        if (reached > 0) writeStderr("Arr\xC3\xAAt \xC3\xA0 " + jsonNumber(reached) + " %\n");
        if (!ran) log.line("erreur | " + failed.text);
    } else {
        writeStderr(jsonNumber(reached) + " %\n");
    }
    const int status = exitStatusFor(failed);
    log.line("installation sans fenêtre terminée (" + std::to_string(status) + ")");
    return status;
}

}  // namespace krv
