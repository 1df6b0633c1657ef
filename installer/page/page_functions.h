#pragma once
#include <string>

#include "core/startup_decision.h"
#include "platform/window.h"

namespace krv {

// Binds krvInfo, krvBrowse, krvInstall, krvLaunch and krvQuit on w, in that order.
void bindPageFunctions(Window w, const StartValues& start);

// From now on every step is encoded on the sending thread and posted to w's page as
// window.krvStep(json).
void deliverSteps(Window w);

// What a new install worker thread runs (install by default); a test may point it elsewhere
// before the page functions are bound.
extern void (*installWorker)(const std::string& dir);

}  // namespace krv
