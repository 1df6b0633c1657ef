#pragma once
#include <string>

namespace krv {

// The installer page, compiled into the program from installer/page/page.html (deflated, as
// the largest text the program carries); "" should it not inflate.
std::string uiHTML();

}  // namespace krv
