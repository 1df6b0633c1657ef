#include "platform/http.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "core/text.h"
#include "platform/env.h"

namespace krv {
namespace {

// The curl tool's own buffer size: fewer callbacks per megabyte than libcurl's 16 KiB default.
constexpr long kBufferSize = 100 * 1024;

struct Exchange {
    const HttpGet* request = nullptr;
    CURL* curl = nullptr;
    Error callbackError;  // set when our callbacks stopped the transfer
    bool headDelivered = false;
    // The head being read; reset by every status line, since redirects bring several.
    int64_t length = -1;
    bool hasLocation = false;
    bool chunked = false;
};

bool startsWithNoCase(const char* p, size_t n, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= n || std::tolower(static_cast<unsigned char>(p[i])) != prefix[i]) return false;
    return true;
}

std::string headerValue(const char* p, size_t n) {
    const std::string_view v(p, n);
    const size_t colon = v.find(':');
    return colon == std::string_view::npos ? "" : trim(v.substr(colon + 1));
}

Error deliverHead(Exchange& x) {
    x.headDelivered = true;
    long status = 0;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
    HttpHead head;
    head.status = static_cast<int>(status);
    head.length = x.chunked ? -1 : x.length;
    return x.request->onHead ? x.request->onHead(head) : Error();
}

size_t onHeader(char* p, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (startsWithNoCase(p, n, "http/")) {
        x.length = -1;
        x.hasLocation = x.chunked = false;
    } else if (startsWithNoCase(p, n, "content-length:")) {
        const std::string v = headerValue(p, n);
        if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos && v.size() < 19)
            x.length = std::stoll(v);
    } else if (startsWithNoCase(p, n, "transfer-encoding:")) {
        x.chunked = true;
    } else if (startsWithNoCase(p, n, "location:")) {
        x.hasLocation = true;
    } else if ((n == 2 && p[0] == '\r' && p[1] == '\n') || (n == 1 && p[0] == '\n')) {
        // End of one head: the final one is neither informational nor a redirect to follow.
        long status = 0;
        curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
        const bool followed = status >= 300 && status < 400 && status != 304 && x.hasLocation;
        if (status >= 200 && !followed && !x.headDelivered) {
            x.callbackError = deliverHead(x);
            if (x.callbackError) return 0;
        }
    }
    return n;
}

size_t onBody(char* p, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (!x.headDelivered) {
        x.callbackError = deliverHead(x);
        if (x.callbackError) return 0;
    }
    if (x.request->onBody) {
        x.callbackError = x.request->onBody(p, n);
        if (x.callbackError) return 0;
    }
    return n;
}

HttpFailure failureOf(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT: return HttpFailure::badAddress;
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpFailure::notHttps;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::resolve;
        case CURLE_COULDNT_CONNECT: return HttpFailure::connect;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return HttpFailure::certificate;
        case CURLE_SSL_CONNECT_ERROR: return HttpFailure::tls;
        case CURLE_TOO_MANY_REDIRECTS: return HttpFailure::redirects;
        case CURLE_OPERATION_TIMEDOUT: return HttpFailure::timeout;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return HttpFailure::cut;
        default: return HttpFailure::other;
    }
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Error httpGet(const HttpGet& request) {
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) return httpError(HttpFailure::other, "curl_easy_init");
    CURL* c = handle.get();
    Exchange x;
    x.request = &request;
    x.curl = c;
    char detail[CURL_ERROR_SIZE] = "";

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
    // Debian's libcurl is built with a fixed bundle path and ignores OpenSSL's variables:
    // honour them here, as every OpenSSL program does.
    const std::string caFile = getEnv("SSL_CERT_FILE"), caDir = getEnv("SSL_CERT_DIR");
    if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    if (!caDir.empty()) curl_easy_setopt(c, CURLOPT_CAPATH, caDir.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);

    const CURLcode code = curl_easy_perform(c);
    if (x.callbackError) return x.callbackError;
    if (code != CURLE_OK) {
        // A redirect to anything but https ends as an unsupported protocol, after a head with a Location.
        HttpFailure kind = failureOf(code);
        if (code == CURLE_UNSUPPORTED_PROTOCOL && x.hasLocation) kind = HttpFailure::insecureRedirect;
        return httpError(kind, detail[0] ? detail : curl_easy_strerror(code));
    }
    // A head with no body at all (an empty 200, a 404 without text) reaches us only here.
    if (!x.headDelivered) return deliverHead(x);
    return {};
}

}  // namespace krv
