#pragma once
#include <string>
#include <vector>

#include "core/pause.h"
#include "integration/messagebox.h"

namespace krv {

// The uninstall run mode ("-uninstall" or "/uninstall" on the command line).

// What the command line asks of it, read once.
struct UninstallOptions {
    std::string dir;        // "-dir"'s value; "" when absent or last
    bool silent = false;    // "-silent" or "/silent"
    bool fromTemp = false;  // "-fromtemp": this is the relocated copy
};
UninstallOptions uninstallOptions(const std::vector<std::string>& args);

// Removes the installation. First stage (not fromTemp): copies the running
// executable to "krv-desinstallation.exe" in the temporary folder, starts it hidden, working in
// the temporary folder, with "-uninstall" "-fromtemp" "-dir" <own folder> ["-silent"] and
// returns; if any of that fails, carries on as the second stage. Second stage: the folder is
// options.dir, else the executable's own folder. Only when isInstallFolder accepts it does it
// confirm (unless silent), stop the product, delete both shortcuts and the registration key and
// remove the folder (five attempts, each failure followed by kReleasePause), then tell the
// outcome (unless silent). Otherwise it changes nothing and, unless silent, says no
// installation was found there. Boxes go through box, waits through pause.
void uninstall(const UninstallOptions& options, const MessageBoxFn& box = showMessageBox,
               const Pause& pause = sleepFor);

// True when dir (made absolute, cleaned) may be removed as an installation of the product: it is
// the registered install folder (registered; letter case ignored on Windows) or it holds the
// application executable, and it is neither a root nor the user's profile, Desktop, Documents or
// Downloads folder, the temporary folder, the Windows or a Program Files folder, nor a folder
// that holds one of these.
bool isInstallFolder(const std::string& dir, const std::string& registered);

}  // namespace krv
