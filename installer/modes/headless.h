#pragma once
#include <string>
#include <vector>

#include "engine/settings.h"
#include "platform/run_context.h"

namespace krv {

// The headless run mode that deployment tools start: "-silent" or "/silent" (letter case
// ignored) without the uninstall switch. No window, no box, no web-view runtime needed.

// True when args ask for a headless install (the uninstall switch is examined before this).
bool headlessSwitch(const std::vector<std::string>& args);

// The folder a headless install goes to: "-dir"'s value trimmed, else the registered folder,
// else defaultDir, as krvInstall resolves a blank field.
std::string headlessFolder(const std::vector<std::string>& args, const RunContext& ctx);

// Runs the install sequence into headlessFolder(args), once checkInstallFolder accepts it, with
// settings. Each step's phase and every error text (a refused folder's too) go to standard error
// (when there is one) and to the context's log. Returns the exit status: 0 after the final step,
// 1 after an error step.
int runHeadless(const std::vector<std::string>& args, const RunContext& ctx, const InstallSettings& settings);

}  // namespace krv
