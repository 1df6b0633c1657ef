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
};

// One HTTPS GET:
// - only https addresses, and redirects only to https (an https→http redirect is refused);
//   at most 10 redirects are followed;
// - the server's certificate is verified against the system's store (Linux: also the
//   SSL_CERT_FILE / SSL_CERT_DIR convention; Windows: with the user's proxy settings);
// - timeLimit (positive) bounds the whole exchange: connection, TLS, redirects, head and the
//   entire body;
// - no cookies are kept, not even across the redirects of this one request.
struct HttpGet {
    std::string url;
    std::string userAgent;  // sent as User-Agent, replacing any default
    std::chrono::milliseconds timeLimit{0};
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
    resolve, connect, certificate, tls, redirects, insecureRedirect,
    redirectRefused,  // one of the two above, when the client does not say which
    timeout, cut, other
};
Error httpError(HttpFailure kind, const std::string& detail);

}  // namespace krv
