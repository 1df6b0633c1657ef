/*
 * Looks up ntdll's process query on the first call and keeps that result, found or not.
 */
#include "platform/win32/ntdll.h"

#include "platform/win32/system_library.h"

namespace krv {

QueryProcessFn queryProcess() {
    static const QueryProcessFn fn = [] {
        QueryProcessFn f = nullptr;
        bindProc(GetModuleHandleW(L"ntdll.dll"), f, "NtQueryInformationProcess");
        return f;
    }();
    return fn;
}

}  // namespace krv
