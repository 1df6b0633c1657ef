#include "core/args.h"

#include "core/text.h"

namespace krv {
namespace {
std::vector<std::string>& store() {
    static std::vector<std::string> a;
    return a;
}
}  // namespace

void setArgs(std::vector<std::string> a) { store() = std::move(a); }
const std::vector<std::string>& args() { return store(); }

bool hasArg(const std::string& a) {
    for (const auto& x : args())
        if (equalFold(x, a)) return true;
    return false;
}

std::string argValue(const std::string& name) {
    const auto& a = args();
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (equalFold(a[i], name)) return a[i + 1];
    return {};
}

}  // namespace krv
