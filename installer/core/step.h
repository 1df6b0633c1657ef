#pragma once
#include <functional>
#include <memory>
#include <string>

namespace krv {

// A step is one of three kinds; the page tells them apart by its JSON (done, error).
enum class StepKind { progress, final, error };

// One progress report for the page. Made by the three functions below, so that a kind always
// carries the fields the page reads for it.
struct step {
    StepKind kind = StepKind::progress;
    std::string phase;
    double percent = 0;
    std::string detail;
    std::string error;  // error steps: the sentence the user reads
    std::string dir;    // the final step: the install folder
    // A throttled repeat of the phase under way (download, extraction): the page moves its bar,
    // while the console and the log, which keep one line per phase, leave it out. Not sent.
    bool repeat = false;
};
step progressStep(std::string phase, double percent, std::string detail);
step finalStep(std::string phase, double percent, std::string detail, std::string dir);
// Percent 0, no phase or detail.
step errorStep(std::string text);

// The six members in order: phase, percent, detail, done, error, dir.
std::string stepJson(const step& s);

// Where steps go: the page of the window (posted to it), a test's recorder, or nowhere.
using StepSink = std::function<void(const step&)>;

// A stage's progress target: the sink and the band of the whole bar the stage covers.
// Copies share the sink; send and say may be called from any thread the sink allows.
class Progress {
public:
    // Reports nowhere (before a window exists, or when nobody listens).
    Progress() = default;
    explicit Progress(StepSink sink, double from = 0, double to = 100);

    double from() const { return from_; }
    double to() const { return to_; }
    // The same target with the band [from, to], for a stage that covers that part of the bar.
    Progress band(double from, double to) const;

    void send(const step& s) const;
    // send of a step with only phase, percent and detail set.
    void say(const std::string& phase, double percent, const std::string& detail) const;
    // send of a repeat step: the phase under way, further along.
    void tick(const std::string& phase, double percent) const;

private:
    std::shared_ptr<const StepSink> sink_;
    double from_ = 0, to_ = 100;
};

}  // namespace krv
