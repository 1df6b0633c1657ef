/*
 * Builds steps, writes them as JSON and hands them to a sink. say and tick both go through send,
 * the one place that checks whether anybody listens. Percent is passed on as given: the band is
 * only stored, and callers scale to it themselves.
 */
#include "core/step.h"

#include "core/json.h"

namespace krv {

step progressStep(std::string phase, double percent, std::string detail) {
    return step{StepKind::progress, std::move(phase), percent, std::move(detail), "", ""};
}

step finalStep(std::string phase, double percent, std::string detail, std::string dir) {
    return step{StepKind::final, std::move(phase), percent, std::move(detail), "", std::move(dir)};
}

step errorStep(std::string text) { return step{StepKind::error, "", 0, "", std::move(text), ""}; }

std::string stepJson(const step& s) {
    return "{\"phase\":" + jsonString(s.phase) + ",\"percent\":" + jsonNumber(s.percent) +
           ",\"detail\":" + jsonString(s.detail) + ",\"done\":" + jsonBool(s.kind == StepKind::final) +
           ",\"error\":" + jsonString(s.error) + ",\"dir\":" + jsonString(s.dir) + "}";
}

// An empty function becomes a null pointer, so send needs one test and never calls an empty
// std::function, which would throw.
Progress::Progress(StepSink sink, double from, double to)
    : sink_(sink ? std::make_shared<const StepSink>(std::move(sink)) : nullptr), from_(from), to_(to) {}

// The copy shares the sink, and this object keeps its own band.
Progress Progress::band(double from, double to) const {
    Progress p = *this;
    p.from_ = from;
    p.to_ = to;
    return p;
}

void Progress::send(const step& s) const {
    if (sink_) (*sink_)(s);
}

void Progress::say(const std::string& phase, double percent, const std::string& detail) const {
    send(progressStep(phase, percent, detail));
}

void Progress::tick(const std::string& phase, double percent) const {
    step s = progressStep(phase, percent, "");
    s.repeat = true;
    send(s);
}

}  // namespace krv
