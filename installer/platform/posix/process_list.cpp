#include "platform/process_list.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

constexpr int kEndWaitMs = 5000;

class ProcessDescriptor {
public:
    explicit ProcessDescriptor(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ProcessDescriptor(const ProcessDescriptor&) = delete;
    ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;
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
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string commandLineOf(const std::string& procDir) {
    std::string text;
    if (!readFile(procDir + "/cmdline", text).ok()) return {};
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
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
        RunningProcess p{linkTarget(dir + "/exe"), commandLineOf(dir)};
        if (p.image.empty()) continue;
        bool wanted = false;
        for (const std::string& n : names) wanted = wanted || pathBase(p.image) == n;
        if (!wanted || !process.alive() || !pick(p) || !process.kill()) continue;
        ended.push_back(std::move(p));
        ending.push_back(std::move(process));
    }
    ::closedir(proc);
    // A killed process lets go of its files only once it is gone.
    for (const ProcessDescriptor& d : ending) (void)d.alive(kEndWaitMs);
    return ended;
}

}  // namespace krv
