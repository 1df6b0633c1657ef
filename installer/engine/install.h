#pragma once
#include <string>

#include "core/step.h"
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

// One complete installation or update into dir, on the install worker. Every outcome reaches
// progress as steps: the final step or exactly one error step, "context : cause", whose error
// is also returned (ok after the final step).
Error install(const std::string& dir, const RunContext& ctx, const InstallSettings& settings,
              const Progress& progress);

}  // namespace krv
