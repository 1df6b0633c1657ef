#pragma once
#include <string>

namespace krv {

// How stopApp waits; tests pass a recorder instead of really sleeping.
using PauseFn = void (*)(int milliseconds);
void sleepMilliseconds(int milliseconds);

// The PowerShell script that forcibly ends every node.exe whose command line contains dir
// (letter case ignored). dir goes through psEscapeLike and psQuote, so it matches only itself.
std::string stopScript(const std::string& dir);

// Ends every "KRV Stage Forge.exe" the user may end (taskkill /F), then, when dir is not
// empty, the Node.js processes running from dir, then pauses 700 ms so the files are released.
// Nothing is reported; the pause follows every call, whatever the tools did.
void stopApp(const std::string& dir, PauseFn pause = sleepMilliseconds);

}  // namespace krv
