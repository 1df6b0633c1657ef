#include "modes/headless.h"

#include <optional>

#include "core/args.h"
#include "engine/install.h"
#include "engine/install_folder.h"
#include "integration/registration.h"
#include "modes/setup.h"
#include "page/folder_rules.h"
#include "platform/env.h"

namespace krv {

bool headlessSwitch(const std::vector<std::string>& args) { return hasArg(args, "-silent") || hasArg(args, "/silent"); }

std::string headlessFolder(const std::vector<std::string>& args, const RunContext& ctx) {
    return installTarget(argValue(args, "-dir"), startValues(args, ctx).dir);
}

int runHeadless(const std::vector<std::string>& args, const RunContext& ctx, const InstallSettings& settings) {
    const SetupLog& log = ctx.log;
    std::string lastPhase;
    const Progress console([&](const step& s) {
        if (s.kind == StepKind::error) {
            writeStderr("Erreur : " + s.error + "\n");
            return;
        }
        // Download and extraction repeat their phase many times a second: one line per phase.
        if (s.phase.empty() || s.phase == lastPhase) return;
        lastPhase = s.phase;
        writeStderr(s.phase + "\n");
    });
    const Progress logged = loggedProgress(console, log);
    std::optional<InstallFolder> folder;
    Error failed = checkInstallFolder({headlessFolder(args, ctx), FolderSource::commandLine, currentDir()}, ctx, folder);
    if (failed)
        logged.send(errorStep(failed.text));
    else
        failed = install(*folder, ctx, settings, logged);
    log.line(failed ? "installation sans fenêtre en échec (1)" : "installation sans fenêtre terminée (0)");
    return failed ? 1 : 0;
}

}  // namespace krv
