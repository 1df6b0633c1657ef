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
    double shortcuts = 94;
    double finish = 97;
    double done = 100;
};
inline constexpr InstallPercents kInstallPercents{};

// One complete installation or update into folder (checked, absolute), on the install worker. The
// new installation is built beside it and put in place at the end (between 88 and 94), so a
// failure leaves the folder as it was, and a fresh install leaves nothing. Every outcome reaches
// progress as steps: the final step or exactly one error step, "context : cause", whose error
// is also returned (ok after the final step).
Error install(const InstallFolder& folder, const RunContext& ctx, const InstallSettings& settings,
              const Progress& progress);

// Finishes or undoes what a killed run left beside dir (shortcuts and registration made when
// the new installation was already in place); what every run mode does first for the folders
// it may touch. An error when it cannot, with ErrorKind::leftovers.
Error recoverInterrupted(const std::string& dir, const RunContext& ctx, const Pause& pause);

}  // namespace krv
