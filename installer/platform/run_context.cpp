#include "platform/run_context.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/known_folder.h"
#include "platform/path.h"

namespace krv {

namespace {

// A variable's value when it is an absolute path, cleaned; "" otherwise, so that nothing is ever
// made relative to the current folder (which may be Downloads).
std::string absoluteVar(const char* name) {
    const std::string v = getEnv(name);
    return isAbsolutePath(v) ? cleanPath(v) : std::string();
}

Error missingProfile(const char* what) {
    return Error(std::string("Dossier du profil introuvable : ") + what + " ne donne pas un chemin complet.");
}

}  // namespace

Error readRunContext(RunContext& out, const SetupLog& log) {
    const bool windows = nativePathStyle == PathStyle::windows;
    RunContext c;
    c.log = log;
    UserFolders& u = c.user;
    u.profile = absoluteVar("USERPROFILE");
    // The Linux host has no Windows profile variables: its own folders stand in for them.
    if (u.profile.empty() && !windows) u.profile = absoluteVar("HOME");
    if (u.profile.empty()) return missingProfile(windows ? "USERPROFILE" : "HOME");
    u.appData = absoluteVar("APPDATA");
    if (u.appData.empty() && !windows) u.appData = joinPath({u.profile, ".config"});
    if (u.appData.empty()) return missingProfile("APPDATA");
    u.localAppData = absoluteVar("LOCALAPPDATA");
    if (u.localAppData.empty() && !windows) u.localAppData = joinPath({u.profile, ".local", "share"});
    if (u.localAppData.empty()) return missingProfile("LOCALAPPDATA");
    // Where the person sees them, which may be far from the profile (kept in OneDrive, redirected).
    const auto shown = [&](KnownFolder which, std::string fallback) {
        std::string known = knownFolder(which, u.profile);
        return known.empty() ? fallback : known;
    };
    u.desktop = shown(KnownFolder::desktop, joinPath({u.profile, "Desktop"}));
    u.documents = shown(KnownFolder::documents, joinPath({u.profile, "Documents"}));
    u.downloads = shown(KnownFolder::downloads, joinPath({u.profile, "Downloads"}));
    u.pictures = shown(KnownFolder::pictures, joinPath({u.profile, "Pictures"}));
    u.music = shown(KnownFolder::music, joinPath({u.profile, "Music"}));
    u.videos = shown(KnownFolder::videos, joinPath({u.profile, "Videos"}));
    u.startMenu = shown(KnownFolder::startMenu, joinPath({u.appData, "Microsoft", "Windows", "Start Menu", "Programs"}));
    u.programs = joinPath({u.localAppData, "Programs"});

    c.temp = tempDir();
    if (c.temp.empty()) return Error(kNoTempFolder);
    c.searchPath = getEnv("PATH");
    if (windows) c.searchExtensions = getEnv("PATHEXT");
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
        if (std::string p = absoluteVar(var); !p.empty()) c.programFiles.push_back(p);
    c.systemRoot = absoluteVar("SystemRoot");
    if (c.systemRoot.empty()) c.systemRoot = absoluteVar("windir");
    c.oneDrive = absoluteVar("OneDrive");
    out = std::move(c);
    return {};
}

}  // namespace krv
