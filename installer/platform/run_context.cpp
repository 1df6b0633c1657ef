#include "platform/run_context.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

// A variable's folder, cleaned; "" when unset or relative (never a folder under the current one).
std::string envFolder(const char* name) {
    const std::string v = getEnv(name);
    return isAbsolutePath(v) ? cleanPath(v) : std::string();
}

}  // namespace

Error readRunContext(RunContext& out, const SetupLog& log) {
    RunContext c;
    c.log = log;
    const bool windows = nativePathStyle == PathStyle::windows;
    c.user.profile = envFolder(windows ? "USERPROFILE" : "HOME");
    if (c.user.profile.empty()) return Error("Dossier du profil introuvable");
    c.user.desktop = joinPath({c.user.profile, "Desktop"});
    c.user.appData = envFolder("APPDATA");
    c.user.localAppData = envFolder("LOCALAPPDATA");
    if (!c.user.appData.empty())
        c.user.startMenu = joinPath({c.user.appData, "Microsoft", "Windows", "Start Menu", "Programs"});
    c.user.programs = joinPath({c.user.localAppData.empty() ? c.user.profile : c.user.localAppData, "Programs"});
    c.temp = tempDir();
    if (c.temp.empty()) return Error("Dossier temporaire introuvable");
    c.searchPath = getEnv("PATH");
    c.searchExtensions = getEnv("PATHEXT");
    for (const char* v : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
        if (std::string p = envFolder(v); !p.empty()) c.programFiles.push_back(p);
    c.systemRoot = envFolder("SystemRoot");
    if (c.systemRoot.empty()) c.systemRoot = envFolder("windir");
    c.oneDrive = envFolder("OneDrive");
    out = std::move(c);
    return {};
}

}  // namespace krv
