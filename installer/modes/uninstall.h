#pragma once
#include <string>
#include <vector>

#include "core/pause.h"
#include "integration/messagebox.h"
#include "platform/run_context.h"

namespace krv {

// The uninstall run mode ("-uninstall" or "/uninstall" on the command line).

// What the command line asks of it, read once.
struct UninstallOptions {
    std::string dir;        // "-dir"'s value; "" when absent or last
    bool silent = false;    // "-silent" or "/silent"
    bool fromTemp = false;  // "-fromtemp": this is the relocated copy
};
UninstallOptions uninstallOptions(const std::vector<std::string>& args);

// Removes the installation, in two processes. Without fromTemp it hands the work to a copy of
// itself in ctx's temporary folder ("krv-desinstallation.exe", started with -fromtemp, -dir and
// its own folder) and returns; when that copy cannot be made or started it goes on itself. The
// removal takes options.dir (else the executable's folder) only when checkInstallFolder accepts
// it and it holds an installation; it asks first unless silent, and leaves nothing of the
// product but a folder it could not remove, which its last box names. Otherwise nothing
// changes. Boxes go through box, waits through pause; what it did goes to ctx.log.
void uninstall(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box = showMessageBox,
               const Pause& pause = sleepFor);

}  // namespace krv
