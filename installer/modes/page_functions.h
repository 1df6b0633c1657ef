#pragma once
#include <string>

#include "core/step.h"
#include "modes/setup.h"
#include "platform/run_context.h"
#include "platform/window.h"

namespace krv {

// Binds krvInfo, krvBrowse, krvInstall, krvLaunch and krvQuit on w, in that order. krvInstall
// checks the folder (checkInstallFolder, as typed in the page) on a new worker thread and hands
// it to install there, or sends the refusal as the error step; steps go to pageProgress(w) and
// ctx.log. The functions, and what they share (one installation, one folder picker at a time),
// belong to w.
void bindPageFunctions(Window& w, const RunContext& ctx, const StartValues& start, InstallJob install);

// Steps encoded on the sending thread and posted to w's page as window.krvStep(json); dropped
// once the window is gone.
Progress pageProgress(const WindowRef& w);

// krvInfo's answer: {"app","auto","dir","update","version"} in that order.
std::string infoJson(const std::string& dir, bool update, bool autoMode);

}  // namespace krv
