#pragma once
#include <string>

namespace krv {

inline constexpr const char* kAppName = "KRV Stage Forge";
inline constexpr const char* kAppExe = "KRV Stage Forge.exe";
inline constexpr const char* kShortcutFile = "KRV Stage Forge.lnk";
inline constexpr const char* kUninstallerExe = "D\xC3\xA9sinstaller KRV Stage Forge.exe";
inline constexpr const char* kProductVersion = "1.5.1";
// This setup program's own version, as its file's version resource states it.
inline constexpr const char* kSetupVersion = "1.7.6.0";
inline constexpr const char* kUserAgent = "KRV-Stage-Forge-Installer/1.5.1";
// The registration key under HKEY_CURRENT_USER, and the same key as reg.exe names it.
inline constexpr const char* kRegSubkey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KRVStageForge";
inline const std::string kRegKey = std::string("HKCU\\") + kRegSubkey;
// The Node.js components, in the order npm installs them; npm makes their node_modules.
inline constexpr const char* kComponents[] = {"server", "agent"};
inline constexpr const char* kWorkFolderName = "krv-stage-forge-setup";

}  // namespace krv
