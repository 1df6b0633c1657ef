/*
 * Gives access to environment variables, program arguments, the system's name and the error stream
 * through plain POSIX calls.
 */
#include "platform/env.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

namespace krv {

// An unset variable and an empty one both give "".
std::string getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

std::vector<std::string> commandLineArgs(int argc, char** argv) {
    // With argc 0 there is no program name to skip.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void hardenDllSearch() {}

std::string systemVersion() {
    struct utsname u;
    if (uname(&u) != 0) return "inconnu";
    return std::string(u.sysname) + " " + u.release;
}

void writeStderr(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t k = ::write(2, text.data() + done, text.size() - done);
        if (k <= 0) return;
        done += static_cast<size_t>(k);
    }
}

}  // namespace krv
