#pragma once
#include <string>

#include "core/step.h"
#include "modes/setup.h"
#include "platform/window.h"

namespace krv {

// Binds krvInfo, krvBrowse, krvInstall, krvLaunch and krvQuit on w, in that order. krvInstall
// hands the folder and pageProgress(w) to install on a new worker thread.
void bindPageFunctions(Window w, const RunContext& ctx, const StartValues& start, InstallJob install);

// Steps encoded on the sending thread and posted to w's page as window.krvStep(json).
Progress pageProgress(Window w);

// krvInfo's answer: {"app","auto","dir","update","version"} in that order.
std::string infoJson(const std::string& dir, bool update, bool autoMode);

}  // namespace krv
