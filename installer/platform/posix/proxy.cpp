/*
 * Answers each request for extra network variables with an empty list.
 */
#include "platform/proxy.h"

namespace krv {

EnvVars networkEnvFor(const std::string&) { return {}; }

EnvVars npmNetworkEnv(const RunContext&, const std::string&, const std::string&, const std::string&) { return {}; }

}  // namespace krv
