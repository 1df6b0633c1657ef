#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"

namespace krv {

// The final response's head, once redirects are behind.
struct HttpHead {
    int status = 0;
    int64_t length = -1;  // Content-Length as announced; -1 when the response announces none
    bool acceptsRanges = false;  // Accept-Ranges: bytes
    std::string etag, lastModified, contentRange;  // as sent; "" when absent
};

// One HTTPS GET:
// - only https addresses; 301, 302, 303, 307 and 308 with a Location are followed, at most 10
//   times and only to https (an https→http redirect is refused); any other 3xx is the answer;
// - the server's certificate is verified against the system's store (Linux: also the
//   SSL_CERT_FILE / SSL_CERT_DIR convention; Windows: with the user's proxy settings);
// - timeLimit (positive) bounds the whole exchange: connection, TLS, redirects, head and the
//   entire body;
// - no cookies are kept, not even across the redirects of this one request.
struct HttpGet {
    std::string url;
    std::string userAgent;  // sent as User-Agent, replacing any default
    std::chrono::milliseconds timeLimit{0};
    // When positive, no byte for this long ends the exchange as a timeout: a stalled line.
    std::chrono::milliseconds stallLimit{0};
    // When positive, asks for the body from this byte on (Range: bytes=N-), and with ifRange
    // (an ETag or a date, when not empty) only if the file is still that version (If-Range).
    int64_t rangeFrom = 0;
    std::string ifRange;
    // Called once with the final response's head, before any of its body. An error returned
    // here ends the exchange and is what httpGet returns.
    std::function<Error(const HttpHead&)> onHead;
    // Called with each block of the body in order. An error returned here ends the exchange
    // and is what httpGet returns.
    std::function<Error(const char* data, size_t n)> onBody;
};

// Runs the exchange with a fresh client. Returns empty when the whole body was delivered;
// otherwise the callback's error, or the client's error in French (what went wrong, then the
// system's own detail in parentheses). A body that ends before its announced length is an error.
Error httpGet(const HttpGet& request);

// What can go wrong in the client, for the platform implementations to word the same way.
enum class HttpFailure {
    badAddress,  // not an address at all
    notHttps,    // an address of another scheme
    resolve, connect, certificate, tls, redirects, insecureRedirect, timeout, cut, other
};
Error httpError(HttpFailure kind, const std::string& detail);

// Both clients follow these answers when they carry a Location, at most kMaxRedirects times;
// any other 3xx is a final answer like any other status.
constexpr int kMaxRedirects = 10;
bool isFollowedRedirect(int status);

// The address a Location leads to from base: absolute ("https://h/p"), scheme-relative
// ("//h/p"), rooted ("/p", "/p?q") or relative to base's folder ("p", "../p"); base's query and
// fragment never carry over. The result is not checked: the caller refuses what is not https.
std::string resolveRedirect(const std::string& base, const std::string& location);

}  // namespace krv
