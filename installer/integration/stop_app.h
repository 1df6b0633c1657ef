#pragma once
#include <string>

#include "core/pause.h"
#include "platform/run_context.h"

namespace krv {

// The PowerShell script that forcibly ends every node.exe whose command line contains dir
// (letter case ignored). dir goes through psEscapeLike and psQuote, so it matches only itself.
std::string stopScript(const std::string& dir);

// Ends every "KRV Stage Forge.exe" the user may end (taskkill /F), then, when dir is not
// empty, the Node.js processes running from dir, then pauses kReleasePause so the files are
// released. Nothing is reported; the pause follows every call, whatever the tools did.
void stopApp(const RunContext& ctx, const std::string& dir, const Pause& pause);

}  // namespace krv
