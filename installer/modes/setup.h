#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/startup_decision.h"
#include "core/step.h"
#include "engine/install_folder.h"
#include "engine/settings.h"
#include "platform/run_context.h"
#include "platform/setup_log.h"

namespace krv {

// The setup run mode: the installer window with its page, start values and page functions.

// What krvInstall runs on its worker thread once the folder passed its check: install with
// setupSettings in the program.
using InstallJob = std::function<void(const InstallFolder& folder, const Progress& progress)>;

// What the start-up decision rests on, read from this machine and the command line.
StartInputs startInputs(const CommandLine& args, const RunContext& ctx);
// The registered folder, else defaultDir; auto when registered and "-maj" is given or the
// executable runs directly from the temporary folder: startupDecision of startInputs.
StartValues startValues(const CommandLine& args, const RunContext& ctx);
// The user's Programs folder joined with "KRV Stage Forge".
std::string defaultDir(const UserFolders& user);
// True when the running executable lies directly in the user's temporary folder.
bool lanceDepuisLeTemporaire(const RunContext& ctx);

enum class SetupEnd { closed, noWebView };
// Opens the window, binds the page functions, loads the page and runs the loop until it ends
// (closed). noWebView: the window could not be made, or its web view refused the page's
// functions (written to the context's log); it is gone again and nothing else was done.
SetupEnd runSetup(const CommandLine& args, const RunContext& ctx, InstallJob install);
// The program's own: takes the one-setup lock first (held: a box says so, and closed), finishes
// or undoes an interrupted run, then install with setupSettings, its steps written to the
// context's log too.
SetupEnd runSetup(const CommandLine& args, const RunContext& ctx);

}  // namespace krv
