#include "platform/env.h"

#include <cstdlib>

namespace krv {

std::string getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

void setEnv(const std::string& name, const std::string& value, bool unset) {
    if (unset)
        ::unsetenv(name.c_str());
    else
        ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> commandLineArgs(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void hardenDllSearch() {}

}  // namespace krv
