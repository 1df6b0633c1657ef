#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/step.h"
#include "platform/run_context.h"

namespace krv {

// Fetches url over HTTPS into dest with a fresh client whose whole exchange lasts at most
// timeLimit, reporting progress steps across band's range. Only status 200 counts: any other
// status gives "le serveur a répondu N" and leaves dest as it was. On 200 the folder of dest
// is created and dest truncated before the body arrives; a transfer that fails midway
// returns its error and leaves the bytes received in dest. Never sends an error step.
Error download(const std::string& url, const std::string& dest, const std::string& phase, const Progress& band,
               std::chrono::milliseconds timeLimit);

// Writes n bytes; `written` is what reached the destination, also on failure.
using ByteWriter = std::function<Error(const char* data, size_t n, size_t& written)>;

// Counts what passes into w and sends a progress step across band when more than 120 ms
// (on clock) have gone by since the last one (or since it was made).
struct progressWriter {
    ByteWriter w;
    int64_t total = -1;  // announced length; <= 0 means none
    int64_t done = 0;
    Progress band;
    std::string phase;
    Clock clock = std::chrono::steady_clock::now;
    std::chrono::steady_clock::time_point last;

    // The count and error are those of w.
    Error write(const char* data, size_t n, size_t& written);
};

}  // namespace krv
