#pragma once
#include <functional>
#include <string>

namespace krv {

// Style values (Windows' own): buttons plus icon.
inline constexpr unsigned kBoxError = 0x10;          // OK, error icon
inline constexpr unsigned kBoxWarning = 0x30;        // OK, warning icon
inline constexpr unsigned kBoxWarningYesNo = 0x34;   // Yes/No, warning icon
inline constexpr unsigned kBoxInfo = 0x40;           // OK, information icon
inline constexpr unsigned kBoxInfoYesNo = 0x44;      // Yes/No, information icon
inline constexpr int kIdYes = 6;

// A native message box with no owner; blocks until answered and returns the id of the button
// pressed (1 OK, 6 Yes, 7 No), 0 when no box could be shown. Texts break lines with "\r\n".
int messageBox(const std::string& title, const std::string& text, unsigned flags);

// Test seam: while set, boxes are handed to answer instead of being shown. Pass nullptr to restore.
using MessageBoxAnswer = std::function<int(const std::string& title, const std::string& text, unsigned flags)>;
void setMessageBoxAnswer(MessageBoxAnswer answer);

}  // namespace krv
