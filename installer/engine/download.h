#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"

namespace krv {

// Fetches url over HTTPS into dest with a fresh client, reporting progress through say() as
// steps whose percent moves from `from` towards `to`. Only status 200 counts: any other
// status gives "le serveur a répondu N" and leaves dest as it was. On 200 the folder of dest
// is created and dest truncated before the body arrives; a transfer that fails midway
// returns its error and leaves the bytes received in dest. Never sends an error step.
Error download(const std::string& url, const std::string& dest, const std::string& phase, double from, double to);

// Seams a test may shorten: the time limit of one whole download, and the clock that paces
// the progress steps. Set them before a download starts.
extern std::chrono::milliseconds downloadTimeLimit;
extern std::chrono::steady_clock::time_point (*progressClock)();

// Writes n bytes; `written` is what reached the destination, also on failure.
using ByteWriter = std::function<Error(const char* data, size_t n, size_t& written)>;

// Counts what passes into w and sends a progress step when more than 120 ms have gone by
// since the last one (or since it was made).
struct progressWriter {
    ByteWriter w;
    int64_t total = -1;  // announced length; <= 0 means none
    int64_t done = 0;
    double from = 0;
    double to = 0;
    std::string phase;
    std::chrono::steady_clock::time_point last;

    // The count and error are those of w.
    Error write(const char* data, size_t n, size_t& written);
};

}  // namespace krv
