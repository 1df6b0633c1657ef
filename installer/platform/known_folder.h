#pragma once
#include <string>

namespace krv {

// The person's folders that the system keeps a place for, wherever they were moved: a Desktop or
// Documents kept in OneDrive, a Start menu a company redirects.
enum class KnownFolder { desktop, documents, downloads, pictures, music, videos, startMenu };

// Where the system shows `which` for this user, cleaned: on Windows the shell's known-folder
// query (the folder as configured, whether it exists yet or not); on Linux the XDG user folders
// (user-dirs.dirs in XDG_CONFIG_HOME, else home/.config), where "$HOME" stands for home and the
// Start menu has no entry. "" when the system names none, names a path that is not absolute or
// cannot be read: the caller's profile-based folder stands then.
std::string knownFolder(KnownFolder which, const std::string& home);

}  // namespace krv
