#pragma once
#include <string>

#include "core/startup_decision.h"

namespace krv {

// The registered install folder (InstallLocation of the registration key), trimmed; "" when
// the key or value is missing or empty.
std::string currentDir();
// LOCALAPPDATA (else USERPROFILE) joined with "Programs" and "KRV Stage Forge".
std::string defaultDir();
// True when the running executable lies directly in the user's temporary folder.
bool lanceDepuisLeTemporaire();
// Everything the start-up decision rests on, read from this machine and command line.
StartInputs startInputs();

// krvInfo's answer: {"app","auto","dir","update","version"} in that order.
std::string infoJson(const std::string& dir, bool update, bool autoMode);

}  // namespace krv
