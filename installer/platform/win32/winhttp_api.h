#pragma once
#include <windows.h>
#include <winhttp.h>

#include "platform/win32/handle.h"

namespace krv {

// WinHTTP is not a KnownDLL: imported, a winhttp.dll lying beside the setup in Downloads would
// load before main. It comes from System32 at first use instead.
struct WinHttpApi {
    decltype(&::WinHttpOpen) Open;
    decltype(&::WinHttpCloseHandle) CloseHandle;
    decltype(&::WinHttpCrackUrl) CrackUrl;
    decltype(&::WinHttpConnect) Connect;
    decltype(&::WinHttpOpenRequest) OpenRequest;
    decltype(&::WinHttpSetOption) SetOption;
    decltype(&::WinHttpSetTimeouts) SetTimeouts;
    decltype(&::WinHttpSendRequest) SendRequest;
    decltype(&::WinHttpReceiveResponse) ReceiveResponse;
    decltype(&::WinHttpQueryHeaders) QueryHeaders;
    decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable;
    decltype(&::WinHttpReadData) ReadData;
    decltype(&::WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfigForCurrentUser;
    decltype(&::WinHttpGetProxyForUrl) GetProxyForUrl;
    HMODULE module;
};

// nullptr when the library or one of its functions is missing.
const WinHttpApi* winHttp();

// A session, connection or request handle; only made once winHttp() answered.
void closeInternet(HINTERNET h);
using Internet = UniqueHandle<NullIsNone<HINTERNET, &closeInternet>>;

}  // namespace krv
