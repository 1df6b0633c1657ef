/*
 * Binds the WinHTTP functions at run time into one table shared by the whole process. The first
 * winHttp() call does the work and later ones return the same answer. closeInternet goes through
 * that table unchecked, so it needs a winHttp() that returned non-null.
 */
#include "platform/win32/winhttp_api.h"

#include "platform/win32/system_library.h"

namespace krv {

const WinHttpApi* winHttp() {
    // Initialised once even when threads race here; a failure is remembered too, so nothing is
    // retried.
    static const WinHttpApi* api = []() -> const WinHttpApi* {
        static WinHttpApi a{};
        const HMODULE m = a.module = loadSystemLibrary(L"winhttp.dll");
        // The chain stops at the first missing function, and the partly filled table is then
        // withheld.
        const bool complete =
            bindProc(m, a.Open, "WinHttpOpen") && bindProc(m, a.CloseHandle, "WinHttpCloseHandle") &&
            bindProc(m, a.CrackUrl, "WinHttpCrackUrl") && bindProc(m, a.Connect, "WinHttpConnect") &&
            bindProc(m, a.OpenRequest, "WinHttpOpenRequest") && bindProc(m, a.SetOption, "WinHttpSetOption") &&
            bindProc(m, a.SetTimeouts, "WinHttpSetTimeouts") &&
            bindProc(m, a.SendRequest, "WinHttpSendRequest") &&
            bindProc(m, a.ReceiveResponse, "WinHttpReceiveResponse") &&
            bindProc(m, a.QueryHeaders, "WinHttpQueryHeaders") &&
            bindProc(m, a.QueryDataAvailable, "WinHttpQueryDataAvailable") &&
            bindProc(m, a.ReadData, "WinHttpReadData") &&
            bindProc(m, a.GetIEProxyConfigForCurrentUser, "WinHttpGetIEProxyConfigForCurrentUser") &&
            bindProc(m, a.GetProxyForUrl, "WinHttpGetProxyForUrl");
        return complete ? &a : nullptr;
    }();
    return api;
}

void closeInternet(HINTERNET h) { winHttp()->CloseHandle(h); }

}  // namespace krv
