#include "core/step.h"

#include "core/json.h"

namespace krv {

std::string stepJson(const step& s) {
    return "{\"phase\":" + jsonString(s.phase) + ",\"percent\":" + jsonNumber(s.percent) +
           ",\"detail\":" + jsonString(s.detail) + ",\"done\":" + jsonBool(s.done) +
           ",\"error\":" + jsonString(s.error) + ",\"dir\":" + jsonString(s.dir) + "}";
}

Progress::Progress(StepSink sink, double from, double to)
    : sink_(sink ? std::make_shared<const StepSink>(std::move(sink)) : nullptr), from_(from), to_(to) {}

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
    send(step{phase, percent, detail, false, "", ""});
}

void Progress::tick(const std::string& phase, double percent) const { send(step{phase, percent, "", false, "", "", true}); }

}  // namespace krv
