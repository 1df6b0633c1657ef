#pragma once
#include <functional>
#include <string>

#include "platform/dialog.h"

namespace krv {

// How a flow without a window asks the user: showMessageBox (platform/dialog.h) in the
// program, a recorder in the tests. Returns the button pressed.
using MessageBoxFn = std::function<BoxAnswer(const std::string& title, const std::string& text, BoxStyle style)>;

}  // namespace krv
