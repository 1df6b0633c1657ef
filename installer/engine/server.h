#pragma once
#include <string>
#include <string_view>

namespace krv {

// The product server's base address: "https://" + the first usable KRV_DOMAIN= value of
// serveur.env beside the executable (read again at every call), else "https://" + defaultHost.
std::string serverBase(const std::string& defaultHost);
// The same rules applied to a file's bytes; "" when no line gives a value.
std::string serverFromEnvFile(std::string_view content);

}  // namespace krv
