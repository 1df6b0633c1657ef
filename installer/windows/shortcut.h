#pragma once
#include <string>
#include <vector>

namespace krv {

// The Desktop and Start-menu shortcut paths, in that order.
std::vector<std::string> shortcutPaths();

}  // namespace krv
