#pragma once
#include <functional>
#include <string>

#include "platform/dialog.h"

namespace krv {

// Style values (Windows' own): buttons plus icon.
inline constexpr unsigned kBoxError = 0x10;          // OK, error icon
inline constexpr unsigned kBoxWarning = 0x30;        // OK, warning icon
inline constexpr unsigned kBoxWarningYesNo = 0x34;   // Yes/No, warning icon
inline constexpr unsigned kBoxInfo = 0x40;           // OK, information icon
inline constexpr unsigned kBoxInfoYesNo = 0x44;      // Yes/No, information icon
inline constexpr int kIdYes = 6;

// How a flow without a window asks the user: showMessageBox (platform/dialog.h) in the
// program, a recorder in the tests. Returns the id of the button pressed.
using MessageBoxFn = std::function<int(const std::string& title, const std::string& text, unsigned flags)>;

}  // namespace krv
