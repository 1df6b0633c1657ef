// Prints the 8.3 short spelling of an existing path (Windows only), as Windows may hand it out in
// TEMP: tests use it to start programs with such a temporary folder.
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
    if (args.empty()) return 2;
    std::wstring shortForm(32768, L'\0');
    const DWORD n = GetShortPathNameW(krv::toWide(args[0]).c_str(), shortForm.data(), static_cast<DWORD>(shortForm.size()));
    if (n == 0 || n >= shortForm.size()) return 1;
    shortForm.resize(n);
    const std::string text = krv::toUtf8(shortForm);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
#endif
