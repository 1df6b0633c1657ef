#pragma once
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "platform/run_context.h"

namespace krv {

// Where a folder text came from: decides what a relative text means.
enum class FolderSource {
    commandLine,  // "-dir": taken against the current folder, as a shell user means it
    page,         // typed in the window: refused, the page has no current folder to speak of
};

struct FolderRequest {
    std::string text;        // as given, trimmed by the caller
    FolderSource source = FolderSource::commandLine;
    std::string registered;  // the registered install folder; "" when there is none
};

// An install folder that passed checkInstallFolder; nothing else can make one.
class InstallFolder {
public:
    // Absolute, cleaned, every existing part by its final name (links followed, long names).
    const std::string& path() const { return path_; }
    // It holds the application, is the registered folder or has a journal: an installation to
    // update, recover or remove.
    bool holdsInstallation() const { return holdsInstallation_; }
    // The registration names it (by final name), or there is none: the key is this folder's.
    bool ownsRegistration() const { return ownsRegistration_; }

private:
    InstallFolder(std::string path, bool holdsInstallation, bool ownsRegistration)
        : path_(std::move(path)), holdsInstallation_(holdsInstallation), ownsRegistration_(ownsRegistration) {}
    friend Error checkInstallFolder(const FolderRequest& request, const RunContext& ctx,
                                    std::optional<InstallFolder>& out);
    std::string path_;
    bool holdsInstallation_;
    bool ownsRegistration_;
};

// The one check of a folder before anything is stopped, made or removed in it: the install
// sequence, the headless install and the uninstaller all take its InstallFolder. Refused with
// ErrorKind::refused and a French sentence naming the folder (out left empty):
// - an empty text, or from the page a relative one;
// - a drive root;
// - the user's or the system's own folders as ctx names them, or a folder holding one: the
//   profile and its Desktop, Documents, Downloads, Pictures, Music and Videos, the temporary
//   folder, Windows, Program Files, APPDATA, LOCALAPPDATA, LOCALAPPDATA\Programs, OneDrive;
// - the setup's work folder or a folder inside it;
// - a file;
// - an existing non-empty folder that holds no installation (neither the application, nor the
//   registered folder, nor a folder that a journal of this setup accounts for).
// Folders are compared by their final names. A registered text that is not absolute counts as
// no registration.
Error checkInstallFolder(const FolderRequest& request, const RunContext& ctx, std::optional<InstallFolder>& out);

}  // namespace krv
