// Holds a file open as an editor holds a document (Windows only): others may read it, not move or
// delete it. Prints "held" once the file is open, then keeps it until killed or SECONDS passed.
//   hold_file FILE SECONDS
#ifndef _WIN32
int main() { return 77; }
#else
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/env.h"
#include "platform/win32/utf16.h"

int main(int argc, char** argv) {
    const auto args = krv::commandLineArgs(argc, argv);
    if (args.size() != 2) return 2;
    HANDLE h = CreateFileW(krv::toWidePath(args[0]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    std::puts("held");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::stoul(args[1]) * 1000));
    CloseHandle(h);
    return 0;
}
#endif
