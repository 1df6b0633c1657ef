/*
 * Holds an exclusive flock on a file in the given folder for as long as the SetupLock lives.
 * acquire retries until its wait runs out, and the destructor's close releases the lock while the
 * file stays.
 */
#include "platform/setup_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/fs.h"
#include "platform/path.h"

namespace krv {

SetupLock::~SetupLock() {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

Error SetupLock::acquire(const std::string& folder, std::chrono::milliseconds wait) {
    // A failure here surfaces as the open error below.
    ignore(makeDirs(folder));
    const std::string path = joinPath({folder, kLockFileName});
    // A link planted there must not make us create a file elsewhere.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Error("Verrou impossible à ouvrir : " + path + " : " + std::strerror(errno));
    const auto until = std::chrono::steady_clock::now() + wait;
    // The deadline is checked after a failed try, so a zero wait still makes one attempt.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            return Error(kBusyText).withKind(ErrorKind::busy);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    handle_ = fd;
    return {};
}

}  // namespace krv
