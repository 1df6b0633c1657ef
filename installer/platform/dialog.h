#pragma once
#include <string>

namespace krv {

// Shows a modal message box with no owner window and blocks until it is answered. flags is the
// Windows style value: buttons in the low bits (0 OK, 4 Yes/No), icon in 0xF0 (0x10 error,
// 0x30 warning, 0x40 information). Returns the id of the button pressed: 1 OK, 6 Yes, 7 No;
// 0 when no box could be shown. A title or text holding a NUL character is shown as absent.
int showMessageBox(const std::string& title, const std::string& text, unsigned flags);

}  // namespace krv
