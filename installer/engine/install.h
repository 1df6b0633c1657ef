#pragma once
#include <string>

namespace krv {

// The whole installation into dir, run on the install worker thread; every report, the final
// step or one error step included, reaches the page through send.
void install(const std::string& dir);

}  // namespace krv
