// Holds a file open as an editor does (others may read it, not move or delete it), Windows only:
// tests use it to make a rename of the installation fail, or last, while a setup runs.
//   hold_file PATH READYFILE RELEASEFILE
// Writes READYFILE once PATH is held, then keeps it until RELEASEFILE exists or 120 s have passed,
// so a failed test leaves nothing held for long. Exits 1 when PATH cannot be opened.
#ifndef _WIN32
int main() { return 77; }
#else
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/win32/utf16.h"

int main(int argc, char** argv) {
    const auto args = krv::commandLineArgs(argc, argv);
    if (args.size() != 3) return 2;
    const std::string& ready = args[1];
    const std::string& release = args[2];
    const HANDLE h = CreateFileW(krv::toWidePath(args[0]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    if (krv::writeFile(ready, "held", 0644)) return 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!krv::exists(release) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CloseHandle(h);
    return 0;
}
#endif
