#pragma once
#include <string>

#include "platform/window.h"

namespace krv {

// Computed once by the entry before the page loads; captured by the page functions.
struct StartValues {
    std::string dir;  // the resolved install folder
    bool update = false;
    bool autoMode = false;
};

// Binds krvInfo, krvBrowse, krvInstall, krvLaunch and krvQuit on w, in that order.
void bindPageFunctions(Window w, const StartValues& start);

// From now on every step is encoded on the sending thread and posted to w's page as
// window.krvStep(json).
void deliverSteps(Window w);

// What a new install worker thread runs (install by default); a test may point it elsewhere
// before the page functions are bound.
extern void (*installWorker)(const std::string& dir);

}  // namespace krv
