#pragma once
#include <string>
#include <string_view>

#include "core/pause.h"
#include "platform/path.h"
#include "platform/run_context.h"

namespace krv {

// True when commandLine names a path below dir: dir (trailing separators dropped) followed by a
// separator, either one on Windows, letter case ignored there. "…\KRV Stage Forge Beta" and
// "…\KRV Stage Forge.old" are other folders.
bool namesPathBelow(std::string_view commandLine, std::string_view dir, PathStyle style = nativePathStyle);

// Ends the processes running from dir (an InstallFolder's path): the application whose program
// file is dir's "KRV Stage Forge.exe" (compared by final names), and every Node.js whose program
// file lies in dir or whose command line names a path below dir (namesPathBelow). A copy of the
// product in another folder, and anything when dir is empty, are left running. Then pauses
// kReleasePause so the files are released. Nothing is reported but a line in ctx's log for each
// process ended; the pause follows every call.
void stopApp(const RunContext& ctx, const std::string& dir, const Pause& pause);

}  // namespace krv
