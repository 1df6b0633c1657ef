#include <cstdio>

#include "platform/process.h"

#include "platform/setup_log.h"

namespace krv {

std::string exitStatusText(uint32_t code) {
    if (code < 65536) return "exit status " + std::to_string(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    return std::string("exit status 0x") + hex;
}

std::string quoteWindowsArg(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    // Backslashes are literal except in front of a quote: there each one is doubled and the
    // quote escaped; the closing quote we add counts too, so trailing backslashes double.
    std::string out = "\"";
    size_t slashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
    // The program name is read up to the closing quote with no escapes; a file name holds no quote.
    std::string line(1, '"');
    line += program;
    line += '"';
    for (const auto& a : args) {
        line += ' ';
        line += quoteWindowsArg(a);
    }
    return line;
}

RunResult runIn(const RunContext& ctx, const std::string& dir, const std::string& name,
                const std::vector<std::string>& args) {
    std::string path;
    RunResult r = runChild(ctx, dir, name, args, path);
    ctx.log.ran(path.empty() ? name : path, args, r);
    return r;
}

RunResult run(const RunContext& ctx, const std::string& name, const std::vector<std::string>& args) {
    return runIn(ctx, "", name, args);
}

RunResult powershell(const RunContext& ctx, const std::string& script) {
    return run(ctx, "powershell", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script});
}

}  // namespace krv
