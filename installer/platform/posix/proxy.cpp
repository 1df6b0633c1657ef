#include "platform/proxy.h"

namespace krv {

EnvVars networkEnvFor(const std::string&) { return {}; }

}  // namespace krv
