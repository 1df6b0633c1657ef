#pragma once
#include <windows.h>

namespace krv {

// ntdll's process query (NtQueryInformationProcess), which the SDK headers we build with leave
// out. Every process holds ntdll: bound on first use from the loaded module; nullptr if missing.
// A negative answer is a failure.
using QueryProcessFn = LONG(WINAPI*)(HANDLE process, ULONG what, void* out, ULONG size, ULONG* written);
QueryProcessFn queryProcess();

// What = 0: the process's basic facts.
inline constexpr ULONG kBasicsQuery = 0;
struct ProcessBasics {
    LONG exitStatus;
    ULONG_PTR processBlock;  // where its process block lies in its memory
    ULONG_PTR processorMask;
    LONG priority;
    ULONG_PTR id;
    ULONG_PTR starterId;  // the id of the process that started it
};

// In a 64-bit process's memory: its process block holds, at kStartParametersAt, the address of
// its start parameters, which hold its working folder at kWorkFolderAt (a trailing backslash
// included) and its command line at kCommandLineAt, each as a counted UTF-16 text: its length in
// bytes (two bytes), its capacity (two bytes), padding, then the text's address.
inline constexpr ULONG_PTR kStartParametersAt = 0x20;
inline constexpr ULONG_PTR kWorkFolderAt = 0x38;
inline constexpr ULONG_PTR kCommandLineAt = 0x70;
struct CountedText {
    USHORT bytes;
    USHORT capacity;
    ULONG_PTR text;
};

}  // namespace krv
