#pragma once
#include <string>

namespace krv {

// A box's buttons and icon, as Windows' own style values (buttons in the low bits, icon in 0xF0).
enum class BoxStyle : unsigned {
    error = 0x10,         // OK, error icon
    warning = 0x30,       // OK, warning icon
    warningYesNo = 0x34,  // Yes/No, warning icon
    info = 0x40,          // OK, information icon
    infoYesNo = 0x44,     // Yes/No, information icon
};
// The button pressed, as Windows numbers it; none when no box could be shown.
enum class BoxAnswer : int { none = 0, ok = 1, yes = 6, no = 7 };

// Shows a modal message box with no owner window and blocks until it is answered. A title or
// text holding a NUL character is shown as absent.
BoxAnswer showMessageBox(const std::string& title, const std::string& text, BoxStyle style);

}  // namespace krv
