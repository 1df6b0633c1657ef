#include "core/args.h"

#include "core/text.h"

namespace krv {

bool hasArg(const std::vector<std::string>& args, const std::string& a) {
    for (const auto& x : args)
        if (equalFold(x, a)) return true;
    return false;
}

std::string argValue(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (equalFold(args[i], name)) return args[i + 1];
    return {};
}

bool uninstallSwitch(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "-uninstall" || a == "/uninstall") return true;
    return false;
}

}  // namespace krv
