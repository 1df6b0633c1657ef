#pragma once
#include <string>

namespace krv {

// Where the portable Node.js archive comes from and the digest it must have. Build-time
// settings; tests point them at their own fixture.
extern std::string nodeDistBase;
extern std::string nodeZipSha256;

// First existing of: root\runtime\node\node.exe, node through PATH/PATHEXT,
// %ProgramFiles%\nodejs, %ProgramFiles(x86)%\nodejs, %LOCALAPPDATA%\Programs\nodejs; else "".
std::string findNode(const std::string& root);
// npm-cli.js beside node (node_modules\npm) or in ..\lib\node_modules\npm; else "".
std::string npmCli(const std::string& node);
// The last n lines of s (trimmed) joined with " / ".
std::string lastLines(const std::string& s, size_t n);

// Finds or installs Node.js into dir, then runs npm install for the server and agent
// components, reporting steps from 56 to 88. On failure sends one error step and returns false.
bool provideNode(const std::string& dir, const std::string& workDir);

}  // namespace krv
