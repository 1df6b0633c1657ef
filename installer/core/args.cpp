/*
 * Reads the argument list left to right in one pass. A bad argument does not stop the pass: its
 * sentence goes into refused and the remaining switches still take effect. The run mode is chosen
 * only after the loop, so the order of the switches does not matter. argValue is a separate lookup
 * that compares whole arguments, dash included, and knows nothing of the switch list.
 */
#include "core/args.h"

#include <charconv>

#include "core/text.h"

namespace krv {
namespace {

// "-name" and "/name" alike, in any letter case.
bool isSwitch(const std::string& arg, const char* name) {
    // The size test comes first because substr(1) throws on an empty string; it also keeps a lone
    // "-" from being a switch.
    return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && equalFold(std::string_view(arg).substr(1), name);
}

bool isKnownSwitch(const std::string& arg) {
    for (const char* name : {"uninstall", "silent", "maj", "fromtemp", "dir", "log", "parent"})
        if (isSwitch(arg, name)) return true;
    return false;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    bool uninstall = false;
    auto refuse = [&c](const std::string& why) {
        // Only the first problem is kept; later ones would overwrite the sentence.
        if (c.refused.empty()) c.refused = why;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (isSwitch(a, "uninstall")) {
            uninstall = true;
        } else if (isSwitch(a, "silent")) {
            c.silent = true;
        } else if (isSwitch(a, "maj")) {
            c.maj = true;
        } else if (isSwitch(a, "fromtemp")) {
            c.fromTemp = true;
        } else if (isSwitch(a, "dir") || isSwitch(a, "log") || isSwitch(a, "parent")) {
            // A switch right after would be swallowed as a folder: "-dir -silent" lacks its folder.
            if (i + 1 >= args.size() || isKnownSwitch(args[i + 1]) || trim(args[i + 1]).empty()) {
                refuse("Valeur manquante après « " + a + " ».");
                // The next argument is not consumed, so in "-dir -silent" the second switch is
                // still read on the next turn.
                continue;
            }
            // Moving i here keeps the value from being parsed as an argument itself.
            const std::string& value = args[++i];
            if (isSwitch(a, "dir")) {
                c.dir = value;
            } else if (isSwitch(a, "log")) {
                c.logFile = value;
            } else {
                // The whole value must be digits: "12x" stops at the x, so end falls short and it
                // is refused. Zero is refused too, since it means no parent.
                const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), c.parent);
                if (err != std::errc() || end != value.data() + value.size() || c.parent == 0)
                    refuse("Valeur invalide après « " + a + " » : " + value + ".");
            }
        } else {
            refuse("Argument inconnu : « " + a + " ».");
        }
    }
    c.mode = uninstall ? RunMode::uninstall : c.silent ? RunMode::headless : RunMode::window;
    return c;
}

std::string argValue(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (equalFold(args[i], name)) return args[i + 1];
    return {};
}

}  // namespace krv
