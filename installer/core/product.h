#pragma once

namespace krv {

inline constexpr const char* kAppName = "KRV Stage Forge";
inline constexpr const char* kAppExe = "KRV Stage Forge.exe";
inline constexpr const char* kShortcutFile = "KRV Stage Forge.lnk";
inline constexpr const char* kUninstallerExe = "D\xC3\xA9sinstaller KRV Stage Forge.exe";
inline constexpr const char* kProductVersion = "1.5.1";
inline constexpr const char* kUserAgent = "KRV-Stage-Forge-Installer/1.5.1";
inline constexpr const char* kRegKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KRVStageForge";
inline constexpr const char* kWorkFolderName = "krv-stage-forge-setup";

}  // namespace krv
