#pragma once
#include <string>
#include <vector>

namespace krv {

// The Desktop shortcut (USERPROFILE\Desktop\KRV Stage Forge.lnk) first, the Start-menu one
// (APPDATA\Microsoft\Windows\Start Menu\Programs\KRV Stage Forge.lnk) second. The variables are
// read at each call; an unset one gives an empty first part. The folders are not created here:
// whoever writes a shortcut makes pathDir of it first.
std::vector<std::string> shortcutPaths();

// The one-line PowerShell script that writes (or rewrites) the shortcut at lnk with these
// four properties and the fixed description; every text in it is quoted with psQuote.
std::string shortcutScript(const std::string& lnk, const std::string& target, const std::string& workDir,
                           const std::string& icon);

// Runs shortcutScript through powershell. Nothing is reported: when PowerShell is missing or
// the file cannot be saved, the shortcut is simply absent.
void shortcut(const std::string& lnk, const std::string& target, const std::string& workDir, const std::string& icon);

}  // namespace krv
