/*
 * Performs an HTTPS GET through WinHTTP, bound at run time, and streams the body to the caller's
 * callbacks. httpGet opens one session, then builds a Hop for each address until an answer is no
 * redirect to follow; that answer's head and body go to onHead and onBody. A single Deadline spans
 * the hops and the body. http() dereferences its table unchecked, so winHttp() must have succeeded
 * before the other helpers run. Failed calls are turned into errors by lastError, straight after
 * the call.
 */
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

// WinHTTP is not a KnownDLL: imported, a winhttp.dll lying beside the setup in Downloads would
// load before main. It comes from System32 at first use instead.
struct WinHttpApi {
    // The types come from the SDK header through decltype, which does not import the functions.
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
    // Kept because the texts for WinHTTP's own error codes are looked up in this module.
    HMODULE module;
};

// nullptr when the library or one of its functions is missing.
const WinHttpApi* winHttp() {
    // Runs once, and a failure is remembered too, so a missing library is not looked for again.
    static const WinHttpApi* api = []() -> const WinHttpApi* {
        static WinHttpApi a{};
        const HMODULE m = a.module = loadSystemLibrary(L"winhttp.dll");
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
        // One missing function makes the whole table unavailable, so code that has the table need
        // not test single pointers.
        return complete ? &a : nullptr;
    }();
    return api;
}

// Only called once httpGet has seen that the library is there.
const WinHttpApi& http() { return *winHttp(); }

// Large enough that a fast line is read in few calls; the body never sits in memory whole.
constexpr DWORD kReadBlock = 256 * 1024;

void closeInternet(HINTERNET h) { http().CloseHandle(h); }
using Internet = UniqueHandle<NullIsNone<HINTERNET, &closeInternet>>;

std::string winhttpText(DWORD code) {
    // WinHTTP's codes have a range of their own; codes outside it, such as those of memory or file
    // errors, are explained by the system.
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return systemErrorText(code);
    const std::string text = systemMessage(code, http().module);
    // Code 12002 gives its text followed by " [12002]", or "WinHTTP 12002" when no text is found.
    return text.empty() ? "WinHTTP " + std::to_string(code) : text + " [" + std::to_string(code) + "]";
}

// inBody matters only for codes without a case of their own: during the body they mean the
// transfer was cut, before it they stay unspecified. A timeout is a timeout in both phases.
HttpFailure failureOf(DWORD code, bool inBody) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT: return HttpFailure::timeout;
        case ERROR_WINHTTP_INVALID_URL: return HttpFailure::badAddress;
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return HttpFailure::notHttps;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpFailure::resolve;
        case ERROR_WINHTTP_CANNOT_CONNECT: return HttpFailure::connect;
        // The various certificate faults share one kind; the precise cause remains in the text
        // built from the code.
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return HttpFailure::certificate;
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return HttpFailure::tls;
        default: return inBody ? HttpFailure::cut : HttpFailure::other;
    }
}

Error lastError(bool inBody = false) {
    // Read first, because building the text makes further system calls that may replace it.
    const DWORD code = GetLastError();
    return httpError(failureOf(code, inBody), winhttpText(code));
}

// Holds a fixed end time on the steady clock, so changing the system's date neither extends nor
// shortens the allowance.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : end_(std::chrono::steady_clock::now() + limit) {}
    // Milliseconds left, at least 1 while time remains (0 would mean "no limit" to WinHTTP).
    int remaining() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        // A deadline already past gives a negative count, raised to 0; a very long one is capped
        // to fit an int.
        return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    // Gives every wait of the next call on the request only the time that is left, so that
    // the hops of a redirect chain and the body share one allowance.
    bool arm(HINTERNET request) const {
        const int ms = remaining();
        if (ms <= 0) return false;
        // The four values cover resolving, connecting, sending and receiving. With a limit of 30 s
        // and 12 s spent, each is set to 18000 ms.
        http().SetTimeouts(request, ms, ms, ms, ms);
        // The wait for the response headers has a timeout of its own, which SetTimeouts does not
        // cover.
        DWORD d = static_cast<DWORD>(ms);
        http().SetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &d, sizeof d);
        return true;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// No system call failed in this case, so there is no code to describe.
Error timedOut() { return httpError(HttpFailure::timeout, ""); }

// Returns a header's text, or an empty string when the header is absent or cannot be read, so
// callers cannot tell those apart.
std::wstring queryText(HINTERNET request, DWORD what) {
    DWORD bytes = 0;
    // Called without a buffer in order to fail: the insufficient-buffer error brings the size
    // needed, while an absent header brings another error.
    http().QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return L"";
    // Sizes are in bytes. For "5242880" the first call asks for 16 with the terminator, giving
    // room for 9 characters.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!http().QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
        return L"";
    // After success the count leaves out the terminator: 14 bytes trim the text to its 7
    // characters.
    text.resize(bytes / sizeof(wchar_t));
    return text;
}

bool startsWithHttps(const std::wstring& url) {
    return url.size() >= 8 && _wcsnicmp(url.c_str(), L"https://", 8) == 0;
}

// Before Windows 8.1 WinHTTP cannot follow the user's proxy settings by itself: read them
// from the Internet settings, and keep the auto-configuration for each request.
struct LegacyProxy {
    // Both fields keep these defaults when the first attempt in openSession works, and
    // applyLegacyAutoProxy then has nothing to do.
    bool autoDetect = false;
    std::wstring autoConfigUrl;
};

// Tries three setups in turn: automatic proxy, the user's named proxy, then the machine's default.
// A null result means the last one failed too, with its code still to be read by the caller.
HINTERNET openSession(const std::wstring& agent, LegacyProxy& legacy) {
    if (HINTERNET s = http().Open(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0))
        return s;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    HINTERNET s = nullptr;
    if (http().GetIEProxyConfigForCurrentUser(&ie)) {
        // The system allocated these strings for the caller. They are freed at the end of this
        // block, so the script address is copied into legacy first.
        const GlobalText proxy(ie.lpszProxy), bypass(ie.lpszProxyBypass), pac(ie.lpszAutoConfigUrl);
        legacy.autoDetect = ie.fAutoDetect;
        if (pac.ok()) legacy.autoConfigUrl = pac.get();
        if (proxy.ok())
            s = http().Open(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(),
                            bypass.ok() ? bypass.get() : WINHTTP_NO_PROXY_BYPASS, 0);
    }
    // Reached when the user has no named proxy and also when opening a session with it failed.
    if (!s)
        s = http().Open(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    if (s) {
        // These systems offer only TLS 1.0 unless asked; servers today want 1.2.
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                          WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        http().SetOption(s, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    return s;
}

// Finds the proxy for this very address, since a configuration script may answer differently for
// each one; hence the call on each hop.
void applyLegacyAutoProxy(HINTERNET session, HINTERNET request, const std::wstring& url, const LegacyProxy& legacy) {
    if (!legacy.autoDetect && legacy.autoConfigUrl.empty()) return;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    // A configured script address takes precedence; detection through DHCP and DNS is used when
    // there is none.
    if (!legacy.autoConfigUrl.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = legacy.autoConfigUrl.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    // A failed lookup is not an error: the request keeps the proxy settings of its session.
    if (http().GetProxyForUrl(session, url.c_str(), &options, &info)) {
        // info still points into these strings, so they must live until SetOption has returned.
        const GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
        http().SetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
    }
}

// The connection and the request of one hop, ready to send.
struct Hop {
    // Members are destroyed in reverse order, so the request is closed before the connection it
    // belongs to.
    Internet connection, request;
};

Error openHop(HINTERNET session, const std::string& address, const LegacyProxy& legacy, Hop& hop) {
    const std::wstring url = toWide(address);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks for pointers into url instead of copies. The parts are not
    // NUL-terminated, so the strings below are built from pointer and length, and url must outlive
    // them.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!http().CrackUrl(url.c_str(), 0, 0, &parts)) return lastError();
    // Applies to the caller's first address as well as to redirects.
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return httpError(HttpFailure::notHttps, address);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // An address with nothing after the host still needs a path in its request line.
    if (target.empty()) target = L"/";
    hop.connection = Internet(http().Connect(session, host.c_str(), parts.nPort, 0));
    if (!hop.connection.ok()) return lastError();
    hop.request = Internet(http().OpenRequest(hop.connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!hop.request.ok()) return lastError();
    applyLegacyAutoProxy(session, hop.request.get(), url, legacy);
    // Redirects are ours to follow (which codes, how many, never to http); no cookie is kept; no
    // connection goes back to the pool, where bytes a server sent past its length would be
    // read as the next answer.
    DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
    http().SetOption(hop.request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
    return {};
}

}  // namespace

Error httpGet(const HttpGet& request) {
    if (!winHttp()) return httpError(HttpFailure::other, "WinHTTP est indisponible sur ce système");
    // Starts before the session is opened, so reading the proxy settings already uses up part of
    // the limit.
    const Deadline deadline(request.timeLimit);
    LegacyProxy legacy;
    // Declared before hop, so the request and connection are closed before their session.
    Internet session(openSession(toWide(request.userAgent), legacy));
    if (!session.ok()) return lastError();

    std::string address = request.url;
    Hop hop;
    DWORD status = 0;
    for (int redirects = 0;; ++redirects) {
        if (Error e = openHop(session.get(), address, legacy, hop)) return e;
        HINTERNET req = hop.request.get();
        if (!deadline.arm(req)) return timedOut();
        if (!http().SendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return lastError();
        // Armed again because sending has used some of the time, and the next wait may have only
        // the rest.
        if (!deadline.arm(req)) return timedOut();
        if (!http().ReceiveResponse(req, nullptr)) return lastError();
        DWORD size = sizeof status;
        // The number flag makes WinHTTP convert the status itself, so it lands in a DWORD rather
        // than a string.
        if (!http().QueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &status, &size, WINHTTP_NO_HEADER_INDEX))
            return lastError();
        const std::string location = toUtf8(queryText(req, WINHTTP_QUERY_LOCATION));
        // Any other answer, a 3xx without a Location among them, is the final one.
        if (!isFollowedRedirect(static_cast<int>(status)) || location.empty()) break;
        // A Location may be relative, so it is resolved against the address that sent it.
        address = resolveRedirect(address, location);
        // redirects counts those already followed: kMaxRedirects of them are allowed and the next
        // one fails, with the refused target in the error.
        if (redirects == kMaxRedirects) return httpError(HttpFailure::redirects, address);
        // Checked here, ahead of openHop, so that a redirect away from https gets its own kind of
        // failure instead of notHttps.
        if (!startsWithHttps(toWide(address))) return httpError(HttpFailure::insecureRedirect, address);
    }
    // The loop ended without replacing hop, so this is still the request whose body is waiting to
    // be read.
    HINTERNET req = hop.request.get();

    HttpHead head;
    head.status = static_cast<int>(status);
    const std::wstring length = queryText(req, WINHTTP_QUERY_CONTENT_LENGTH);
    // Digits alone, at most 18 of them, keep stoll from throwing: 999999999999999999 fits in 64
    // bits. With a transfer encoding the length does not describe the body, so it is ignored.
    if (!length.empty() && length.size() < 19 && length.find_first_not_of(L"0123456789") == std::wstring::npos &&
        queryText(req, WINHTTP_QUERY_TRANSFER_ENCODING).empty())
        head.length = std::stoll(length);
    // The caller sees the head before a single body byte, and an error it returns ends the
    // transfer there.
    if (request.onHead)
        if (Error e = request.onHead(head)) return e;

    std::vector<char> block(kReadBlock);
    int64_t received = 0;
    for (;;) {
        // Armed for each block, so a server that trickles data cannot stretch the transfer by
        // restarting the timeout.
        if (!deadline.arm(req)) return timedOut();
        DWORD available = 0;
        if (!http().QueryDataAvailable(req, &available)) return lastError(true);
        if (available == 0) break;
        DWORD got = 0;
        // Reads no more than the block holds: of 300000 bytes available it takes 262144 and leaves
        // the rest for the next round.
        if (!http().ReadData(req, block.data(), std::min(available, kReadBlock), &got)) return lastError(true);
        if (got == 0) break;
        received += got;
        // Without onBody the data is still read and counted, so the length check below holds. The
        // block is reused, so a callback must copy what it wants to keep.
        if (request.onBody)
            if (Error e = request.onBody(block.data(), got)) return e;
    }
    // WinHTTP reports a connection closed early as a normal end: compare with what was announced.
    if (head.length >= 0 && received < head.length)
        return httpError(HttpFailure::cut, std::to_string(received) + " octets reçus sur " +
                                               std::to_string(head.length) + " annoncés");
    // With no announced length there is nothing to compare, and a normal end of the body counts as
    // complete.
    return {};
}

}  // namespace krv
