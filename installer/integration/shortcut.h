#pragma once
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/run_context.h"

namespace krv {

// The Desktop shortcut "KRV Stage Forge.lnk" first, the Start-menu one second, in the user's
// folders. The folders are not created here: whoever writes a shortcut makes pathDir of it first.
std::vector<std::string> shortcutPaths(const UserFolders& user);

// The one-line PowerShell script that writes (or rewrites) the shortcut at lnk with these
// four properties and the fixed description; every text in it is quoted with psQuote.
std::string shortcutScript(const std::string& lnk, const std::string& target, const std::string& workDir,
                           const std::string& icon);

// Runs shortcutScript through powershell. A PowerShell that is missing or fails (the file cannot
// be saved) is returned; the caller decides whether it matters.
Error shortcut(const RunContext& ctx, const std::string& lnk, const std::string& target, const std::string& workDir,
               const std::string& icon);

}  // namespace krv
