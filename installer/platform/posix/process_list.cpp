/*
 * Kills the running processes whose executable has one of the given base names and that the
 * caller's predicate accepts, then returns what was read about them. It walks the numeric entries
 * of /proc, opens a process descriptor for each, and sends the signal through that descriptor, so
 * a reused id cannot redirect it. Accepted descriptors are kept until the scan ends, then waited
 * on together. A process still running after that wait is returned as well.
 */
#include "platform/process_list.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

constexpr auto kEndWait = std::chrono::seconds(5);

class ProcessDescriptor {
public:
    explicit ProcessDescriptor(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ProcessDescriptor(const ProcessDescriptor&) = delete;
    ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;
    // The source is left at -1, so only one object closes the descriptor.
    ProcessDescriptor(ProcessDescriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    ~ProcessDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // False once it has ended (zombie or reaped), after waiting up to ms for that.
    bool alive(int ms = 0) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    bool kill() const { return syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) == 0; }

private:
    int fd_;
};

std::string linkTarget(const std::string& link) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    // readlink gives no sign of truncation, so a result filling the buffer counts as unreadable:
    // 4095 bytes are kept, 4096 give an empty string.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::vector<std::string> argsOf(const std::string& procDir) {
    std::string text;
    std::vector<std::string> args;
    if (!readFile(procDir + "/cmdline", text).ok()) return args;
    for (size_t at = 0; at < text.size();) {
        // Without a final NUL, find returns npos and min brings it back to the text's end.
        // "a\0\0b\0" gives "a", "" and "b": empty arguments survive, and the last NUL adds none.
        const size_t end = std::min(text.find('\0', at), text.size());
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

}  // namespace

std::vector<RunningProcess> endProcesses(const std::vector<std::string>& names, const std::function<bool(const RunningProcess&)>& pick) {
    std::vector<RunningProcess> ended;
    std::vector<ProcessDescriptor> ending;
    DIR* proc = ::opendir("/proc");
    if (!proc) return ended;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        // Bound first: what /proc says below is this process's as long as it still runs then.
        ProcessDescriptor process(static_cast<pid_t>(pid));
        if (!process.ok()) continue;
        const std::string dir = "/proc/" + std::string(e->d_name);
        RunningProcess p{linkTarget(dir + "/exe"), argsOf(dir), linkTarget(dir + "/cwd")};
        if (p.image.empty()) continue;
        bool wanted = false;
        for (const std::string& n : names) wanted = wanted || pathBase(p.image) == n;
        // The alive check must follow the /proc reads, since it proves they described this process
        // and not a later owner of the id.
        if (!wanted || !process.alive() || !pick(p) || !process.kill()) continue;
        ended.push_back(std::move(p));
        ending.push_back(std::move(process));
    }
    ::closedir(proc);
    // A killed process lets go of its files only once it is gone.
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    // One deadline serves the whole list: if the first takes 3 seconds, the rest share 2.
    for (const ProcessDescriptor& d : ending) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        (void)d.alive(static_cast<int>(std::max<long long>(left.count(), 0)));
    }
    return ended;
}

}  // namespace krv
