/*
 * Builds and splits Windows command lines, merges environment lists, and starts child programs
 * with one log line per run. quoteWindowsArg and windowsCommandLine join arguments into a line
 * that windowsArgs splits again by the matching rules, so a change on one side needs its
 * counterpart on the other. powershell goes through run, and run through runIn, which hands the
 * work to runChild and logs the result once it is back.
 */
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/process.h"

#include "platform/setup_log.h"

namespace krv {

// Only lines already closed by '\n' count, so with output "a\nready" the start "ready" is not
// found until its line break is there too. start needs to match just the beginning of a line.
bool holdsLine(std::string_view output, std::string_view start) {
    for (size_t at = 0; at < output.size();) {
        const size_t end = output.find('\n', at);
        if (end == std::string_view::npos) return false;
        if (output.substr(at, end - at).starts_with(start)) return true;
        at = end + 1;
    }
    return false;
}

// Codes below 65536 read as decimal, larger ones as hexadecimal: 3 gives "exit status 3",
// 3221225477 gives "exit status 0xc0000005". A 32-bit code has at most 8 hex digits, which fit hex
// with the closing zero.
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
            // The run of backslashes is held back until the next character decides its form. For
            // \" one is pending, so three are written before the quote: two stand for the
            // backslash, the third escapes the quote.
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

std::vector<std::string> windowsArgs(std::string_view line) {
    std::vector<std::string> args;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t at = 0;
    std::string program;
    // The program follows simpler rules than the arguments: backslashes are plain text, and a
    // quote matters only as the first character. An unclosed quote takes the rest of the line, and
    // an empty line still yields one entry, an empty program.
    if (at < line.size() && line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        program = line.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1);
        at = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        for (; at < line.size() && !blank(line[at]); ++at) program += line[at];
    }
    args.push_back(program);
    for (;;) {
        while (at < line.size() && blank(line[at])) ++at;
        if (at >= line.size()) return args;
        std::string arg;
        bool quoted = false;
        // Blanks end an argument only outside quotes. The argument is stored even when nothing was
        // added to it, so "" on the line gives an empty argument.
        while (at < line.size() && (quoted || !blank(line[at]))) {
            if (line[at] == '\\') {
                size_t slashes = 0;
                for (; at < line.size() && line[at] == '\\'; ++at) ++slashes;
                // Literal unless a quote follows: then halved, and an odd one left escapes it.
                const bool beforeQuote = at < line.size() && line[at] == '"';
                arg.append(beforeQuote ? slashes / 2 : slashes, '\\');
                if (beforeQuote && slashes % 2 == 1) {
                    arg += '"';
                    ++at;
                }
            } else if (line[at] == '"') {
                // Inside quotes a doubled quote stands for one literal quote and the quoted part
                // goes on: "a""b" gives a"b. Any other unescaped quote is dropped and just opens
                // or closes quoting.
                if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    arg += '"';
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                arg += line[at++];
            }
        }
        args.push_back(std::move(arg));
    }
}

namespace {

// The name of one entry; the hidden per-drive ones ("=C:=C:\\x") start with their '='.
std::string_view envName(std::string_view entry) { return entry.substr(0, entry.find('=', 1)); }

// Folds a to z only; names that differ in the case of other letters stay different.
std::string upperAscii(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

}  // namespace

std::vector<std::string> windowsEnvironment(std::vector<std::string> current, const EnvVars& extra) {
    for (const auto& [name, value] : extra) {
        const std::string key = upperAscii(name);
        const auto same = [&key](const std::string& e) { return upperAscii(envName(e)) == key; };
        const auto found = std::find_if(current.begin(), current.end(), same);
        // A variable that already has a value wins over extra. An entry with an empty value, such
        // as "NO_PROXY=", counts as unset: its size is exactly the name plus one, so it is erased,
        // with any other spelling of the name, and replaced.
        if (found != current.end() && found->size() > envName(*found).size() + 1) continue;
        std::erase_if(current, same);
        current.push_back(name + "=" + value);
    }
    // Windows expects an environment block sorted by name without regard to case.
    std::stable_sort(current.begin(), current.end(), [](const std::string& a, const std::string& b) {
        return upperAscii(envName(a)) < upperAscii(envName(b));
    });
    return current;
}

RunResult runIn(const RunContext& ctx, const std::string& dir, const std::string& name,
                const std::vector<std::string>& args, const EnvVars& env, const std::atomic<bool>* stop) {
    std::string path;
    RunResult r = runChild(ctx, dir, name, args, env, path, {}, {}, stop);
    // When runChild leaves path empty, the log shows the name that was asked for.
    ctx.log.ran(path.empty() ? name : path, args, r);
    return r;
}

RunResult run(const RunContext& ctx, const std::string& name, const std::vector<std::string>& args) {
    return runIn(ctx, "", name, args);
}

RunResult powershell(const RunContext& ctx, const std::string& script) {
    // The script must come last, since PowerShell takes what follows -Command as script text.
    // -NonInteractive makes a prompt fail instead of waiting for an answer, and the policy applies
    // to this one process.
    return run(ctx, "powershell", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script});
}

}  // namespace krv
