#pragma once
#include <string>

#include "windows/stop_app.h"

namespace krv {

// Removes the installation. First stage (no "-fromtemp" among the arguments): copies the running
// executable to "krv-desinstallation.exe" in the temporary folder, starts it hidden, working in
// the temporary folder, with "-uninstall" "-fromtemp" "-dir" <own folder> ["-silent"] and
// returns; if any of that fails, carries on as the second stage. Second stage: the folder is
// "-dir"'s value, else the executable's own folder. Only when isInstallFolder accepts it does it
// confirm (unless silent), stop the product, delete both shortcuts and the registration key and
// remove the folder (five attempts, 700 ms apart), then tell the outcome (unless silent).
// Otherwise it changes nothing and, unless silent, says no installation was found there.
void uninstall(bool silent);

// True when dir (made absolute, cleaned) may be removed as an installation of the product: it is
// the registered install folder (registered; letter case ignored on Windows) or it holds the
// application executable, and it is neither a root nor the user's profile, Desktop, Documents or
// Downloads folder, the temporary folder, the Windows or a Program Files folder, nor a folder
// that holds one of these.
bool isInstallFolder(const std::string& dir, const std::string& registered);

// Test seam: how the flow pauses, in stopApp and after a failed removal attempt
// (sleepMilliseconds by default; nullptr restores it).
void setUninstallPause(PauseFn pause);

}  // namespace krv
