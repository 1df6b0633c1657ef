#pragma once
#include <string>

#include "core/pause.h"
#include "platform/run_context.h"

namespace krv {

// The PowerShell script that forcibly ends every node.exe whose command line contains dir
// (trailing separators dropped) followed by a path separator, letter case ignored. dir goes
// through psEscapeLike and psQuote, so it matches only itself and never a sibling folder whose
// name begins with it.
std::string stopScript(const std::string& dir);

// Ends every "KRV Stage Forge.exe" the user may end (taskkill /F), then, when dir (an
// InstallFolder's path) is not empty, the Node.js processes running from dir, then pauses kReleasePause so the files are
// released. Nothing is reported; the pause follows every call, whatever the tools did.
void stopApp(const RunContext& ctx, const std::string& dir, const Pause& pause);

}  // namespace krv
