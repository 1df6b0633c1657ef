#pragma once
#include <string>

namespace krv {

// Ends the application and the Node.js processes running from dir, then pauses 700 ms.
void stopApp(const std::string& dir);

}  // namespace krv
