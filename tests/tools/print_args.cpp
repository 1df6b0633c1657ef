// A child for the process tests. The first argument picks what it does:
//   args A B ...      prints each following argument as one line of lowercase hex (UTF-8 bytes)
//   exit N            prints "exiting" and ends with exit code N (full 32 bits on Windows)
//   interleave        writes out1, err1, out2, err2 alternately to standard output and error
//   flood N           writes N bytes to each of standard output and error, alternating in chunks
//   cwd               prints the current folder
//   env NAME          prints the variable's value as hex
//   writecwd FILE     writes the current folder into FILE (for detached starts, which have no output)
//   stdin             prints how many bytes standard input holds
//   handle N          prints "open" when the handle (Windows) or descriptor N is valid here, else "closed"
//   starter PID       prints "bound" when PID binds as the process that started this one, else "unbound"
//   lock FOLDER S     takes the one-setup lock in FOLDER and leaves it to the system, hands over
//                     "held" (or the error) on a line of its own, then lives S more seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#endif

#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/setup_lock.h"

namespace {

void out(std::FILE* f, const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes as written: no CR added in front of LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "args") {
        for (size_t i = 1; i < args.size(); ++i) out(stdout, krv::hexLower(args[i]) + "\n");
        return 0;
    }
    if (mode == "exit" && args.size() == 2) {
        out(stdout, "exiting\n");
        std::exit(static_cast<int>(std::stoul(args[1])));
    }
    if (mode == "interleave") {
        out(stdout, "out1\n");
        out(stderr, "err1\n");
        out(stdout, "out2\n");
        out(stderr, "err2\n");
        return 0;
    }
    if (mode == "flood" && args.size() == 2) {
        const size_t n = std::stoul(args[1]);
        const std::string chunk(4096, 'x');
        for (size_t done = 0; done < n; done += chunk.size()) {
            const size_t k = std::min(chunk.size(), n - done);
            out(stdout, chunk.substr(0, k));
            out(stderr, chunk.substr(0, k));
        }
        return 0;
    }
    if (mode == "cwd") {
        out(stdout, krv::absolutePath("."));
        return 0;
    }
    if (mode == "env" && args.size() == 2) {
        out(stdout, krv::hexLower(krv::getEnv(args[1])));
        return 0;
    }
    if (mode == "writecwd" && args.size() == 2) return krv::writeFile(args[1], krv::absolutePath("."), 0644) ? 1 : 0;
    if (mode == "stdin") {
        size_t n = 0;
        char buf[4096];
        while (const size_t k = std::fread(buf, 1, sizeof buf, stdin)) n += k;
        out(stdout, std::to_string(n));
        return 0;
    }
    if (mode == "handle" && args.size() == 2) {
#ifdef _WIN32
        DWORD flags = 0;
        const bool open = GetHandleInformation(reinterpret_cast<HANDLE>(std::stoull(args[1])), &flags);
#else
        const bool open = fcntl(std::stoi(args[1]), F_GETFD) >= 0;
#endif
        out(stdout, open ? "open" : "closed");
        return 0;
    }
    if (mode == "starter" && args.size() == 2) {
        out(stdout, krv::StarterProcess(std::stoul(args[1])).bound() ? "bound" : "unbound");
        return 0;
    }
    if (mode == "lock" && args.size() == 3) {
        krv::Error e;
        {
            krv::SetupLock lock;
            if (!(e = lock.acquire(args[1], std::chrono::milliseconds(0)))) lock.holdUntilExit();
        }
        krv::handOverOutput(e ? e.text : "held");
        std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args[2])));
        return 0;
    }
    out(stderr, "print_args: unknown mode\n");
    return 2;
}
