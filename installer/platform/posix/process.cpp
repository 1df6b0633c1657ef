#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

extern char** environ;

namespace krv {
namespace {

// How often a run given a stop looks at it.
constexpr std::chrono::milliseconds kStopCheck{50};

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&a_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&a_); }
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_;
};

class SpawnAttr {
public:
    SpawnAttr() { posix_spawnattr_init(&a_); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    ~SpawnAttr() { posix_spawnattr_destroy(&a_); }
    posix_spawnattr_t* get() { return &a_; }

private:
    posix_spawnattr_t a_;
};

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// This process's environment, with each of extra the user left unset or empty added.
std::vector<std::string> childEnvironment(const EnvVars& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : extra) {
        if (!getEnv(name).empty()) continue;
        std::erase_if(env, [&n = name](const std::string& kv) { return kv.rfind(n + "=", 0) == 0; });
        env.push_back(name + "=" + value);
    }
    return env;
}

std::string startError(const std::string& name, int err) {
    return "impossible de lancer " + name + " : " + std::strerror(err);
}

}  // namespace

std::string findCommand(const RunContext& ctx, const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return exists(name) ? name : std::string();
    const std::string& path = ctx.searchPath;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        // Relative entries (and the empty one, which means ".") would search the current folder.
        if (!isAbsolutePath(dir)) continue;
        const std::string candidate = joinPath({dir, name});
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

RunResult runChild(const RunContext& ctx, const std::string& dir, const std::string& name,
                   const std::vector<std::string>& args, const EnvVars& extra, std::string& path, std::string_view lastLine,
                   std::chrono::milliseconds timeLimit, const std::atomic<bool>* stop) {
    RunResult r;
    path = findCommand(ctx, name);
    if (path.empty()) {
        r.error = startError(name, ENOENT);
        return r;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        r.error = startError(name, errno);
        return r;
    }
    OsFile readEnd, writeEnd;
    readEnd.reset(fds[0], "");
    writeEnd.reset(fds[1], "");
    FileActions fa;
    posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    // One pipe for both streams keeps their arrival order.
    posix_spawn_file_actions_adddup2(fa.get(), writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(fa.get(), writeEnd.get(), 2);
    // Descriptors someone opened without O_CLOEXEC stay ours, as on Windows.
    posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(fa.get(), dir.c_str());
    std::vector<char*> argv = argvOf(path, args);
    std::vector<std::string> env = childEnvironment(extra);
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    // A run that may be stopped gets a process group of its own: what it started ends with it.
    SpawnAttr attr;
    if (stop) {
        posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(attr.get(), 0);
    }
    pid_t pid = 0;
    const int err = posix_spawn(&pid, path.c_str(), fa.get(), attr.get(), argv.data(), envp.data());
    // Our copy would keep the pipe open: the end of the output is when the child's goes away.
    ignore(writeEnd.close());
    if (err != 0) {
        r.error = startError(name, err);
        return r;
    }
    r.started = true;
    const bool limited = timeLimit.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    char buf[65536];
    for (;;) {
        if (limited || stop) {
            // A stop is looked at this often.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!limited || (stop && left > kStopCheck)) left = kStopCheck;
            pollfd ready{readEnd.get(), POLLIN, 0};
            const bool stopped = stop && *stop;
            const int got = stopped || left.count() <= 0 ? 0 : ::poll(&ready, 1, static_cast<int>(left.count()));
            if (got < 0 && errno == EINTR) continue;
            const bool pastLimit = limited && std::chrono::steady_clock::now() >= deadline;
            if (got == 0 && (stopped || pastLimit)) {
                ::kill(stop ? -pid : pid, SIGKILL);
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                r.error = name + (stopped ? kStoppedRun : kPastTimeLimit);
                return r;
            }
            if (got == 0) continue;
        }
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.output.append(buf, static_cast<size_t>(n));
        if (!lastLine.empty() && holdsLine(r.output, lastLine)) break;
    }
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &status, lastLine.empty() ? 0 : WNOHANG);
        if (got == 0) return r;  // lives on; the parent's end reaps it
        if (got > 0) break;
        if (errno != EINTR) {
            r.error = std::string("fin de ") + name + " inconnue : " + std::strerror(errno);
            return r;
        }
    }
    if (WIFEXITED(status)) {
        r.exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
        if (r.exitCode != 0) r.error = exitStatusText(r.exitCode);
    } else if (WIFSIGNALED(status)) {
        r.exitCode = 128 + static_cast<uint32_t>(WTERMSIG(status));
        r.error = name + " arrêté par un signal : " + strsignal(WTERMSIG(status));
    }
    return r;
}

Error startDetached(const std::string& path, const std::vector<std::string>& args, const std::string& workDir, Show) {
    // Only a full path: what we start without waiting is always a file we know.
    if (!isAbsolutePath(path) || !isExecutableFile(path)) return startError(path, ENOENT);
    const std::string& exe = path;
    FileActions fa;
    posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(fa.get(), workDir.c_str());
    // Its own session: the child outlives us and our terminal.
    SpawnAttr attr;
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSID);
    std::vector<char*> argv = argvOf(exe, args);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, exe.c_str(), fa.get(), attr.get(), argv.data(), environ);
    if (err != 0) return startError(path, err);
    // Nobody waits for it, so a thread reaps it to leave no zombie behind.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }

StarterProcess::StarterProcess(unsigned long pid) {
    if (pid == 0) return;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return;
    // Still our parent after the descriptor was opened: it was this same process all along (an
    // ended parent would have left us to another one).
    if (::getppid() != static_cast<pid_t>(pid)) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

StarterProcess::~StarterProcess() {
    if (bound()) ::close(static_cast<int>(handle_));
}

void StarterProcess::waitForEnd() const {
    if (!bound()) return;
    // A process descriptor is readable once the process ended, zombie or not.
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

void handOverOutput(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t k = ::write(1, text.data() + done, text.size() - done);
        if (k <= 0) break;
        done += static_cast<size_t>(k);
    }
    // The descriptors go, but stay taken by /dev/null so no later file lands on them.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int fd : {1, 2}) {
        if (null >= 0) ::dup2(null, fd);
        else ::close(fd);
    }
    if (null >= 0) ::close(null);
}

}  // namespace krv
