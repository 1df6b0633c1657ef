#pragma once
#include <string>
#include <vector>

#include "platform/run_context.h"

namespace krv {

// The script a Node.js command line runs (args: the program first): the first argument after the
// program that is not an option, skipping the value of the options that take the next argument
// (-r, --require, --import…); after "--", the argument that follows. "" when it runs none: no
// such argument, or code given inline (-e, -p, --eval, --print).
std::string nodeScript(const std::vector<std::string>& args);

// Ends the processes running from dir (an InstallFolder's path, a final name): the application
// whose program file is dir's "KRV Stage Forge.exe", and every Node.js whose program file, script
// (nodeScript, relative to its working folder) or working folder lies in dir; each compared by
// final names (links, and on Windows separators, letter case and short names, resolved). A copy
// of the product in another folder, and anything when dir is empty, are left running. Returns
// once the processes it ended are gone (5 s at most), at once when none was. Nothing is reported
// but a line in ctx's log for each process ended.
void stopApp(const RunContext& ctx, const std::string& dir);

}  // namespace krv
