#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/pause.h"
#include "integration/messagebox.h"
#include "platform/run_context.h"
#include "platform/setup_lock.h"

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
// An uninstaller whose own folder is an installation refuses (status 2, a box unless silent,
// nothing removed) a -dir that names another folder; one from elsewhere (the relocated copy, a
// downloaded setup) takes -dir as the folder to remove.
// Without fromTemp it hands the work to a copy of itself in ctx's temporary folder
// ("krv-desinstallation.exe", started with -fromtemp and -dir: the folder to remove, absolute).
// With a window it returns at once; silent, it moves its own file into the temporary folder
// (back again when the folder stays), waits for the copy's outcome and returns it, the copy's
// messages passed on to standard error. When the copy cannot be made or started it goes on itself. The removing stage holds the one-setup lock (a busy lock: status 7, and a box
// unless silent), then finishes or undoes an interrupted install. It takes options.dir (else
// the executable's folder) only when checkInstallFolder accepts it and it holds an installation
// (else status 2); it asks first unless silent, and leaves nothing of the product but a folder
// it could not remove, which its last box names (status 8). A relocated silent copy hands its
// status over before its first stage has ended, then waits for that end (the process it bound at
// its start, never just an id) and removes the first stage's file, where it waited, or what is
// left of the folder when it could not move. Boxes go through box, waits through pause;
// a busy lock is waited for lockWait; what it did goes to ctx.log.
int uninstall(const UninstallOptions& options, const RunContext& ctx, const MessageBoxFn& box = showMessageBox,
              const Pause& pause = sleepFor, std::chrono::milliseconds lockWait = kLockWait);

}  // namespace krv
