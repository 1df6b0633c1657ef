#pragma once
#include <windows.h>

namespace krv {

// ntdll's process query (NtQueryInformationProcess), which the SDK headers we build with leave
// out. Every process holds ntdll: bound on first use from the loaded module; nullptr if missing.
// A negative answer is a failure.
using QueryProcessFn = LONG(WINAPI*)(HANDLE process, ULONG what, void* out, ULONG size, ULONG* written);
QueryProcessFn queryProcess();

// What = 0: the process's basic facts; only the last member is read here.
inline constexpr ULONG kBasicsQuery = 0;
struct ProcessBasics {
    LONG exitStatus;
    void* processBlock;
    ULONG_PTR processorMask;
    LONG priority;
    ULONG_PTR id;
    ULONG_PTR starterId;  // the id of the process that started it
};

// What = 60 (Windows 8.1 on): the command line, as a counted UTF-16 text (lengths in bytes)
// pointing into the same answer, right after it.
inline constexpr ULONG kCommandLineQuery = 60;
struct CountedText {
    USHORT bytes;
    USHORT capacity;
    const wchar_t* text;
};

}  // namespace krv
