#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "platform/run_context.h"

namespace krv {

struct [[nodiscard]] RunResult {
    std::string output;  // standard output and error together, in arrival order; kept on failure too
    Error error;         // start failure text, or "exit status N"
    uint32_t exitCode = 0;  // the program's exit code, once it ended
    bool started = false;   // the program was started: an error past that is its own, not ours
};

// Starts name (a bare name is looked up through the context's search path only) with each element
// of args as one argument: hidden, CREATE_NO_WINDOW, empty standard input, this process's
// environment and current folder; waits with no time limit.
RunResult run(const RunContext& ctx, const std::string& name, const std::vector<std::string>& args);
// Variables a child gets on top of this process's environment, by name and value.
using EnvVars = std::vector<std::pair<std::string, std::string>>;
// run with the child's working folder set to dir (an empty dir keeps the current folder) and
// each of env added to its environment, unless the user already gave that variable a value
// (on Windows in any letter case): the user's own choice wins. With a stop, a program still
// running once it holds true is ended and waited for, and the error says so (kStoppedRun).
RunResult runIn(const RunContext& ctx, const std::string& dir, const std::string& name,
                const std::vector<std::string>& args, const EnvVars& env = {}, const std::atomic<bool>* stop = nullptr);
// Each of these three writes one line to the context's log: the program, its arguments, its end.
// runIn without that line, from each system's own file; path receives the program found ("" if none).
// With a non-empty lastLine it returns as soon as the program wrote a whole line starting with
// it, or closed its output, even when it lives on (its exit code and status are then left at 0
// and ok): a copy of the pipe some other process holds cannot keep it waiting. With a non-zero
// timeLimit a program still running then is ended, and the error says so (kPastTimeLimit); with
// a stop, as runIn.
RunResult runChild(const RunContext& ctx, const std::string& dir, const std::string& name,
                   const std::vector<std::string>& args, const EnvVars& env, std::string& path,
                   std::string_view lastLine = {}, std::chrono::milliseconds timeLimit = {},
                   const std::atomic<bool>* stop = nullptr);
// Follow the program's name in the error of a program ended at its time limit, or by its stop.
inline constexpr const char* kPastTimeLimit = " : délai dépassé, arrêté";
inline constexpr const char* kStoppedRun = " : arrêté";
// True when output holds a whole line (ended by '\n') that starts with start.
bool holdsLine(std::string_view output, std::string_view start);
// run of "powershell" with -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command script.
RunResult powershell(const RunContext& ctx, const std::string& script);

enum class Show { hidden, visible };
// Starts path without waiting. An empty workDir inherits the current folder.
Error startDetached(const std::string& path, const std::vector<std::string>& args,
                    const std::string& workDir, Show show);

// This process's id.
unsigned long currentProcessId();
// The process that started this one, held by its handle (a process descriptor on Linux) from
// the moment it was bound: once that process has ended, its id may name another program, never
// the handle. Bound only while pid is the process that started this one and it still runs (on
// Windows: the starter's id, and created before this process).
class StarterProcess {
public:
    explicit StarterProcess(unsigned long pid);
    StarterProcess(const StarterProcess&) = delete;
    StarterProcess& operator=(const StarterProcess&) = delete;
    ~StarterProcess();
    bool bound() const { return handle_ != kNone; }
    // Returns once the bound process has ended; at once when nothing is bound.
    void waitForEnd() const;

private:
    static constexpr long long kNone = -1;
    long long handle_ = kNone;
};
// Writes line to standard output, then closes standard output and error: a parent reading them
// through runChild without waiting for the end gets its answer while this process goes on.
void handOverOutput(const std::string& line);

// "exit status N": decimal below 65536, 0x and lowercase hex from there on.
std::string exitStatusText(uint32_t code);

// Full path of a command found through the context's search path (and extensions on Windows); a
// name with a separator is returned as is when it exists. Never looks in the program's own folder
// or the current folder for a bare name. Empty when not found.
std::string findCommand(const RunContext& ctx, const std::string& name);

// One argument quoted by the rules CommandLineToArgvW reverses; pure, used on both targets' tests.
std::string quoteWindowsArg(const std::string& arg);
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);
// A Windows command line split into its arguments as CommandLineToArgvW splits it: the program
// first (read up to a space or tab, or between quotes with no escapes), then each argument with
// quotes and the backslashes before them read as quoteWindowsArg writes them ("" inside quotes
// is one quote). Pure, used on both targets' tests.
std::vector<std::string> windowsArgs(std::string_view commandLine);

// A Windows environment ("NAME=value" entries; "=C:=C:\\" ones kept as they are) with each of
// extra added unless it is already there with a value, names compared in any letter case, then
// sorted by name in upper case as CreateProcess expects its block. Pure, for both targets' tests.
std::vector<std::string> windowsEnvironment(std::vector<std::string> current, const EnvVars& extra);

}  // namespace krv
