#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/setup_log.h"

namespace krv {

// The user's own folders, each absolute and cleaned. The person's folders are where the system
// shows them (knownFolder), else their place in the profile.
struct UserFolders {
    std::string profile;       // USERPROFILE (HOME on Linux)
    std::string desktop;       // profile\Desktop
    std::string documents;     // profile\Documents
    std::string downloads;     // profile\Downloads
    std::string pictures;      // profile\Pictures
    std::string music;         // profile\Music
    std::string videos;        // profile\Videos
    std::string startMenu;     // APPDATA\Microsoft\Windows\Start Menu\Programs
    std::string appData;       // APPDATA (roaming)
    std::string localAppData;  // LOCALAPPDATA
    std::string programs;      // LOCALAPPDATA\Programs
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// What one run takes from the machine: read once by its run mode (readRunContext) and passed
// down to everything that needs it. Nothing below modes/ reads the environment; tests build
// their own context, so they never touch the real user's folders, log or search path.
struct RunContext {
    UserFolders user;
    std::string temp;                       // the user's temporary folder, absolute
    std::string searchPath;                 // PATH, as the system separates it
    std::string searchExtensions;           // PATHEXT (Windows); "" elsewhere
    std::vector<std::string> programFiles;  // ProgramFiles, ProgramFiles(x86), ProgramW6432 that are set
    std::string systemRoot;                 // SystemRoot / windir (Windows); "" elsewhere
    std::string oneDrive;                   // OneDrive, "" when unset
    SetupLog log;                           // where this run's lines go
    Clock clock = std::chrono::steady_clock::now;
};

inline constexpr const char* kNoTempFolder =
    "Dossier temporaire introuvable : impossible de pr\xC3\xA9parer le t\xC3\xA9l\xC3\xA9" "chargement.";

// This machine's context, its lines going to log. A user folder or a temporary folder that is
// missing or not absolute is an error ("Dossier du profil introuvable", "Dossier temporaire
// introuvable") rather than a relative path under the current folder.
Error readRunContext(RunContext& out, const SetupLog& log);

}  // namespace krv
