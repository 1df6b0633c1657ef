#include "platform/registry.h"

namespace krv {

// There is no registry here: every installation reads as unregistered, as when reg.exe is absent.
std::string readUserRegString(const std::string&, const std::string&) { return {}; }

}  // namespace krv
