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
// itself in the temporary folder ("krv-desinstallation.exe", started with -fromtemp, -dir and its
// own folder) and returns; when that copy cannot be made or started it goes on itself. The
// removal takes options.dir (else the executable's folder) only when isInstallFolder accepts it;
// it asks first unless silent, and leaves nothing of the product but a folder it could not
// remove, which its last box names. Otherwise nothing changes. Boxes go through box, waits
// through pause; what it did goes to the context's log.
void uninstall(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box = showMessageBox,
               const Pause& pause = sleepFor);

// True when dir may be removed as an installation of the product: it is the registered install
// folder (registered; letter case ignored on Windows) or it holds the application executable,
// and it is neither a root nor the user's profile, Desktop, Documents, Downloads, Pictures, Music
// or Videos folder, the temporary folder, the Windows or a Program Files folder, APPDATA,
// LOCALAPPDATA, LOCALAPPDATA\Programs or OneDrive, nor a folder that holds one of these. Every
// folder is compared by its resolved path (resolvedPath), so no link or other spelling gets by.
bool isInstallFolder(const std::string& dir, const std::string& registered, const RunContext& ctx);

}  // namespace krv
