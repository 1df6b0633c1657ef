#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/pause.h"
#include "core/step.h"
#include "engine/settings.h"
#include "platform/run_context.h"

namespace krv {

// How long a download may take and how it waits; tests shorten them and record the waits.
struct DownloadTiming {
    // The whole download, every attempt and every wait between them included.
    std::chrono::milliseconds limit = kDownloadTimeLimit;
    // A line that brings no byte for this long counts as lost.
    std::chrono::milliseconds stall = std::chrono::seconds(30);
    Pause pause = sleepFor;
    Clock clock = std::chrono::steady_clock::now;
    // When set and true, the download gives up at its next block or attempt (kStopped).
    const std::atomic<bool>* stop = nullptr;
    // When not negative, an answer longer than this is refused (kTooLarge) before it is read whole.
    int64_t maxBytes = -1;

    DownloadTiming() = default;
    // Only the whole limit differs from the defaults.
    DownloadTiming(std::chrono::milliseconds wholeLimit) : limit(wholeLimit) {}
};

inline constexpr const char* kStopped = "téléchargement arrêté";
inline constexpr const char* kTooLarge = "réponse trop grande";
// How the error of an answer other than 200 begins; its status follows.
inline constexpr const char* kServerAnswered = "le serveur a répondu ";

// An installation's downloads: its settings' time limit and pause, the run's clock, and the
// answer's bound (none by default).
DownloadTiming downloadTiming(const RunContext& ctx, const InstallSettings& settings, int64_t maxBytes = -1);

// The waits before the attempts that follow a lost connection; one more loss is the error.
inline constexpr std::chrono::milliseconds kRetryWaits[] = {std::chrono::seconds(1), std::chrono::seconds(4),
                                                            std::chrono::seconds(10)};

// Fetches url over HTTPS into dest with fresh clients, reporting progress steps across band's
// range. Only 200 (and 206 to our own resume) counts: any other status gives "le serveur a
// répondu N" and leaves dest as it was. A connection lost, reset or stalled in the body is tried
// again after each of kRetryWaits (detail "Connexion perdue, reprise…" meanwhile), from where it
// stopped when the server said it takes ranges and named the version (ETag, else Last-Modified),
// else from byte 0; all within timing.limit. The version is kept in partialNotePath(dest), so a
// later call for the same url resumes a partial dest while the server still answers that version.
// Success means dest holds the announced length (the note is then gone); a failure returns its
// error and leaves dest and its note for that later call. Never sends an error step.
Error download(const std::string& url, const std::string& dest, const std::string& phase, const Progress& band,
               const DownloadTiming& timing);

// Where the resumable version of a partial dest is noted.
std::string partialNotePath(const std::string& dest);

// "bytes first-last/total" (total may be "*", then -1); false when it is not that.
struct ContentRange {
    int64_t first = 0, last = 0, total = -1;
};
bool parseContentRange(std::string_view text, ContentRange& out);

// Writes n bytes; `written` is what reached the destination, also on failure.
using ByteWriter = std::function<Error(const char* data, size_t n, size_t& written)>;

// Counts what passes into w and sends a progress step across band when more than 120 ms
// (on clock) have gone by since the last one (or since it was made). The percent never goes
// below `floor`, which follows the highest one sent: a restart from 0 does not move the bar back.
struct progressWriter {
    ByteWriter w;
    int64_t total = -1;  // announced length; <= 0 means none
    int64_t done = 0;
    Progress band;
    std::string phase;
    Clock clock = std::chrono::steady_clock::now;
    std::chrono::steady_clock::time_point last;
    double floor = 0;

    // The count and error are those of w.
    Error write(const char* data, size_t n, size_t& written);
    // The percent and phase text a step would show now.
    double percent() const;
    std::string text() const;
};

}  // namespace krv
