#include "core/step.h"

#include "core/json.h"

namespace krv {
namespace {
StepSink& sink() {
    static StepSink s;
    return s;
}
}  // namespace

std::string stepJson(const step& s) {
    return "{\"phase\":" + jsonString(s.phase) + ",\"percent\":" + jsonNumber(s.percent) +
           ",\"detail\":" + jsonString(s.detail) + ",\"done\":" + jsonBool(s.done) +
           ",\"error\":" + jsonString(s.error) + ",\"dir\":" + jsonString(s.dir) + "}";
}

void setStepSink(StepSink s) { sink() = std::move(s); }

void send(const step& s) {
    if (sink()) sink()(s);
}

void say(const std::string& phase, double percent, const std::string& detail) {
    send(step{phase, percent, detail, false, "", ""});
}

}  // namespace krv
