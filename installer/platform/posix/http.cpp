/*
 * Fetches an https address with libcurl and passes the final answer's head, then its body, to the
 * request's callbacks. httpGet runs one transfer per address; during it curl calls onHeader and
 * onBody, which share one Exchange. onHeader gathers the fields and has deliverHead report them
 * once the final head ends, while the bodies of followed redirects are dropped. A callback stops
 * the transfer by leaving its Error in callbackError and returning 0.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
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
    bool acceptsRanges = false;
    std::string etag, lastModified, contentRange;
    bool hasLocation = false;
    bool chunked = false;
    bool redirecting = false;  // this answer is a redirect we follow: its body is nobody's
};

// prefix must be in lower case, since only the received text is folded: "ETag: x" matches "etag:".
// A text shorter than the prefix does not match.
bool startsWithNoCase(const char* p, size_t n, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= n || std::tolower(static_cast<unsigned char>(p[i])) != prefix[i]) return false;
    return true;
}

// The line still carries its CR LF here; trim has to drop it, or the digit check on Content-Length
// would fail.
std::string headerValue(const char* p, size_t n) {
    const std::string_view v(p, n);
    const size_t colon = v.find(':');
    return colon == std::string_view::npos ? "" : trim(v.substr(colon + 1));
}

Error deliverHead(Exchange& x) {
    // Set before onHead runs, so that the head is not delivered a second time even when onHead
    // fails.
    x.headDelivered = true;
    long status = 0;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
    HttpHead head;
    head.status = static_cast<int>(status);
    // With a transfer encoding, Content-Length does not give the body's size, so the length is
    // reported as unknown.
    head.length = x.chunked ? -1 : x.length;
    head.acceptsRanges = x.acceptsRanges;
    head.etag = x.etag;
    head.lastModified = x.lastModified;
    head.contentRange = x.contentRange;
    return x.request->onHead ? x.request->onHead(head) : Error();
}

size_t onHeader(char* p, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (startsWithNoCase(p, n, "http/")) {
        x.length = -1;
        x.hasLocation = x.chunked = x.redirecting = x.acceptsRanges = false;
        x.etag.clear();
        x.lastModified.clear();
        x.contentRange.clear();
    } else if (startsWithNoCase(p, n, "content-length:")) {
        const std::string v = headerValue(p, n);
        // At most 18 digits, so stoll cannot overflow: the largest int64_t has 19. A value of any
        // other shape is ignored.
        if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos && v.size() < 19)
            x.length = std::stoll(v);
    } else if (startsWithNoCase(p, n, "transfer-encoding:")) {
        x.chunked = true;
    } else if (startsWithNoCase(p, n, "accept-ranges:")) {
        x.acceptsRanges = equalFold(headerValue(p, n), "bytes");
    } else if (startsWithNoCase(p, n, "etag:")) {
        x.etag = headerValue(p, n);
    } else if (startsWithNoCase(p, n, "last-modified:")) {
        x.lastModified = headerValue(p, n);
    } else if (startsWithNoCase(p, n, "content-range:")) {
        x.contentRange = headerValue(p, n);
    } else if (startsWithNoCase(p, n, "location:")) {
        x.hasLocation = true;
    } else if ((n == 2 && p[0] == '\r' && p[1] == '\n') || (n == 1 && p[0] == '\n')) {
        // End of one head: the final one is neither informational nor a redirect to follow.
        long status = 0;
        curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
        // A redirect status without a Location cannot be followed, so it is delivered as the final
        // answer.
        x.redirecting = isFollowedRedirect(static_cast<int>(status)) && x.hasLocation;
        if (status >= 200 && !x.redirecting && !x.headDelivered) {
            x.callbackError = deliverHead(x);
            if (x.callbackError) return 0;
        }
    }
    return n;
}

size_t onBody(char* p, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (x.redirecting) return n;
    // Keeps the order onHead, then onBody, whatever the header lines looked like.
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

// A transfer stopped by our own callbacks does not get this far, as httpGet returns callbackError
// first.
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
        case CURLE_OPERATION_TIMEDOUT: return HttpFailure::timeout;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return HttpFailure::cut;
        default: return HttpFailure::other;
    }
}

// curl_global_init is not thread-safe in every libcurl, so concurrent first requests must not run
// it twice.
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

    curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    // Any other scheme in the request's address fails with CURLE_UNSUPPORTED_PROTOCOL, which
    // failureOf turns into notHttps.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed below, by the same rules as on Windows; curl keeps no cookie
    // unless asked to.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which does not go well with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this a proxy's answer to CONNECT would also pass through onHeader and could be taken
    // for the server's head.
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
    // Ends the transfer when it stays below one byte per second for this long. The limit is
    // rounded up, so 1500 ms become 2 seconds; zero sets no stall limit.
    if (request.stallLimit.count() > 0) {
        // Whole seconds only: a limit under one still allows one.
        const auto seconds = std::max<long>(1, static_cast<long>((request.stallLimit.count() + 999) / 1000));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    // curl keeps only a pointer to the header list, so it must outlive every curl_easy_perform
    // below.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    if (request.rangeFrom > 0) {
        // A rangeFrom of 500 asks for "500-", everything from byte 500 on. With If-Range a server
        // whose copy has changed sends the whole file with status 200 instead of 206; the status
        // given to onHead tells which one came.
        curl_easy_setopt(c, CURLOPT_RANGE, (std::to_string(request.rangeFrom) + "-").c_str());
        if (!request.ifRange.empty())
            headers.reset(curl_slist_append(nullptr, ("If-Range: " + request.ifRange).c_str()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    // One time budget for the whole chain: if a redirect uses 12 of 30 seconds, the next transfer
    // gets 18.
    const auto deadline = std::chrono::steady_clock::now() + request.timeLimit;
    std::string address = request.url;
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Also needed because curl reads a timeout of 0 as no timeout at all.
        if (left.count() <= 0) return httpError(HttpFailure::timeout, "");
        curl_easy_setopt(c, CURLOPT_URL, address.c_str());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        const CURLcode code = curl_easy_perform(c);
        // Checked before code, which would only say that a callback refused the data.
        if (x.callbackError) return x.callbackError;
        if (code != CURLE_OK) return httpError(failureOf(code), detail[0] ? detail : curl_easy_strerror(code));
        if (!x.redirecting) break;
        char* next = nullptr;
        // curl has already resolved a relative Location against the current address. The string
        // belongs to the handle, so it is copied before the next transfer.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
        if (!next) return httpError(HttpFailure::other, "redirection illisible");
        // With a limit of 2, the redirects met at counts 0 and 1 are followed and the third is
        // refused.
        if (redirects == kMaxRedirects) return httpError(HttpFailure::redirects, next);
        address = next;
        // Checked here so that a redirect to plain http is reported as insecureRedirect and not as
        // curl's notHttps.
        if (!startsWithNoCase(address.data(), address.size(), "https://"))
            return httpError(HttpFailure::insecureRedirect, address);
    }
    // A head with no body at all (an empty 200, a 404 without text) reaches us only here.
    if (!x.headDelivered) return deliverHead(x);
    return {};
}

}  // namespace krv
