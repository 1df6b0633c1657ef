#pragma once
#include <string_view>

namespace krv {

// The installer page, compiled into the program from installer/page/page.html.
std::string_view uiHTML();

}  // namespace krv
