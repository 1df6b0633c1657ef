#pragma once
#include <string>

namespace krv {

// A REG_SZ value under HKEY_CURRENT_USER read through the registry API (UTF-16, so any letter
// survives); "" when the key or value is absent, of another type, or where no registry exists.
std::string readUserRegString(const std::string& subkey, const std::string& value);

}  // namespace krv
