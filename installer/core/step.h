#pragma once
#include <functional>
#include <string>

namespace krv {

// One progress report for the page.
struct step {
    std::string phase;
    double percent = 0;
    std::string detail;
    bool done = false;
    std::string error;
    std::string dir;
};

// The six members in order: phase, percent, detail, done, error, dir.
std::string stepJson(const step& s);

// Where steps go: set once when the window exists (it posts to the page), or by a test that
// records them. Without a sink, steps are dropped.
using StepSink = std::function<void(const step&)>;
void setStepSink(StepSink sink);

// Callable from any thread; returns at once.
void send(const step& s);
void say(const std::string& phase, double percent, const std::string& detail);

}  // namespace krv
