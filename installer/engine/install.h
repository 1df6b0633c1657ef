#pragma once
#include <string>

#include "core/error.h"
#include "core/pause.h"
#include "core/step.h"
#include "engine/install_folder.h"
#include "engine/node.h"
#include "engine/settings.h"
#include "platform/run_context.h"

namespace krv {

// Every percentage of an installation, in the order the page sees them.
struct InstallPercents {
    double prepare = 2;
    double download = 5, downloadEnd = 35;  // the product archive
    double unzip = 36, unzipEnd = 55;
    NodePercents node{56, 74, 80, {82, 88}};
    double stop = 92;  // the product stopped, the new version put in place
    double shortcuts = 94;
    double finish = 97;
    double done = 100;
};
inline constexpr InstallPercents kInstallPercents{};

// One complete installation or update into folder, on the install worker. The new installation
// is built beside it while the installed product keeps running; the product is stopped only to
// put the new version in place (at 92), so a failure leaves the folder as it was, a fresh
// install leaves nothing, and what the user changed in the folder until the stop is kept. Every
// outcome reaches progress as steps: the final step or exactly one error step, "context :
// cause", whose error is also returned (ok after the final step).
Error install(const InstallFolder& folder, const RunContext& ctx, const InstallSettings& settings,
              const Progress& progress);

// Finishes or undoes what a killed run left beside folder (shortcuts and registration made when
// the new installation was already in place): what every run mode does first for a folder it
// touches, once it holds the setup lock (never before: the journal may belong to a setup still
// running). Nothing happens without a journal of that very folder; with one, the product and
// its Node.js are stopped first. An error when it cannot,
// with ErrorKind::leftovers; what happened goes to the log.
Error recoverInstall(const InstallFolder& folder, const RunContext& ctx, const Pause& pause);

}  // namespace krv
