#pragma once
#include <string>

namespace krv {

// One complete installation or update into dir, on the install worker. Every outcome reaches
// the page as steps: the final step (done) or exactly one error step.
void install(const std::string& dir);

}  // namespace krv
