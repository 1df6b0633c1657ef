#pragma once
#include <string>
#include <vector>

#include "core/args.h"
#include "core/pause.h"
#include "integration/messagebox.h"
#include "platform/run_context.h"

namespace krv {

// The uninstall run mode ("-uninstall" or "/uninstall" on the command line).

// What the command line asks of it.
struct UninstallOptions {
    std::string dir;           // "-dir"'s value; "" when absent
    bool silent = false;       // "-silent" or "/silent"
    bool fromTemp = false;     // "-fromtemp": this is the relocated copy
    unsigned long parent = 0;  // "-parent": the first stage, waiting for this one's outcome
    std::string logFile;       // "-log"'s file, absolute; passed on to the relocated copy
};
UninstallOptions uninstallOptions(const CommandLine& c);

// Removes the installation, in two processes, and returns the exit status (exitStatusFor).
// Without fromTemp it hands the work to a copy of itself in the temporary folder
// ("krv-desinstallation.exe", started with -fromtemp and -dir: its own folder).
// With a window it returns at once; silent, it waits for the copy's outcome and returns it, the
// copy's messages passed on to standard error. When the copy cannot be made or started it goes
// on itself. The removing stage holds the one-setup lock (a busy lock: status 7, and a box
// unless silent). It takes the folder only when isInstallFolder accepts it (else status 2); it
// asks first unless silent, and leaves nothing of the product but a folder it could not remove,
// which its last box names (status 8). A relocated silent copy hands its status over before its
// first stage has ended, then waits for that end and removes what is left of the folder (the
// first stage's own file). Boxes go through box, waits through pause; what it did goes to the context's log.
int uninstall(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box = showMessageBox,
              const Pause& pause = sleepFor);

// True when dir may be removed as an installation of the product: it is the registered install
// folder (registered; letter case ignored on Windows) or it holds the application executable,
// and it is neither a root nor the user's profile, Desktop, Documents, Downloads, Pictures, Music
// or Videos folder, the temporary folder, the Windows or a Program Files folder, APPDATA,
// LOCALAPPDATA, LOCALAPPDATA\Programs or OneDrive, nor a folder that holds one of these. Every
// folder is compared by its resolved path (resolvedPath), so no link or other spelling gets by.
bool isInstallFolder(const std::string& dir, const std::string& registered, const RunContext& ctx);

}  // namespace krv
