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

std::string headlessFolder(const std::vector<std::string>& args) {
    return installTarget(argValue(args, "-dir"), startValues(args).dir);
}

int runHeadless(const std::vector<std::string>& args, const InstallSettings& settings, const RunContext& ctx) {
    bool finished = false;
    std::string lastPhase;
    const Progress console([&](const step& s) {
        if (!s.error.empty()) {
            writeStderr("Erreur : " + s.error + "\n");
            return;
        }
        finished = finished || s.done;
        // Download and extraction repeat their phase many times a second: one line per phase.
        if (s.phase.empty() || s.phase == lastPhase) return;
        lastPhase = s.phase;
        writeStderr(s.phase + "\n");
    });
    const Progress logged = loggedProgress(console, ctx.log);
    std::optional<InstallFolder> folder;
    if (Error refused = checkInstallFolder({headlessFolder(args), FolderSource::commandLine, currentDir()}, ctx, folder))
        sendError(logged, refused);
    else
        ignore(install(*folder, settings, logged));
    ctx.log.line(finished ? "installation sans fenêtre terminée (0)" : "installation sans fenêtre en échec (1)");
    return finished ? 0 : 1;
}

}  // namespace krv
