#pragma once
#include <string>

#include "core/args.h"
#include "engine/settings.h"
#include "platform/run_context.h"

namespace krv {

// The headless run mode that deployment tools start: "-silent" without the uninstall switch.
// No window, no box, no web-view runtime needed.

// The folder a headless install goes to: "-dir"'s value trimmed, else the registered folder,
// else defaultDir, as krvInstall resolves a blank field.
std::string headlessFolder(const CommandLine& c, const RunContext& ctx);

// Takes the one-setup lock, finishes or undoes an interrupted run, then runs the install sequence
// into headlessFolder(c), once checkInstallFolder accepts it, with settings. Each phase goes to
// standard error (when there is one) as one line, then the final percent or the error text;
// every step also goes to the context's log. Returns the exit status (exitStatusFor): 2 for a
// refused command line or folder, 7 while another setup runs, else the install's.
int runHeadless(const CommandLine& c, const RunContext& ctx, const InstallSettings& settings);

}  // namespace krv
