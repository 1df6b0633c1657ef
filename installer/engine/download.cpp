#include "engine/download.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "core/product.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/path.h"

namespace krv {

namespace {

constexpr auto kStepInterval = std::chrono::milliseconds(120);

// Nearest whole number, ties to even, as printf's "%.0f" rounds; in integers, so no
// floating-point formatting is linked in for it.
std::string wholeMiB(int64_t bytes) {
    constexpr int64_t mib = int64_t{1} << 20, half = mib / 2;
    int64_t whole = bytes / mib;
    const int64_t rest = bytes % mib;
    if (rest > half || (rest == half && whole % 2 == 1)) ++whole;
    return std::to_string(whole);
}

bool readNumber(std::string_view s, int64_t& out) {
    if (s.empty() || s.size() > 18) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0;
}

// What lets a partial file go on: where it came from, the version the server named and the
// length it announced.
struct Partial {
    std::string url, version;
    int64_t total = -1;
};

// The note is ours, but in a folder the user can write to: a line break or other control
// character would become a header of its own.
bool plainText(const std::string& s) {
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

Partial readNote(const std::string& path) {
    std::string text;
    if (readFile(path, text)) return {};
    const std::vector<std::string_view> lines = splitLines(text);
    Partial p;
    if (lines.size() != 4 || !lines[3].empty() || !readNumber(lines[2], p.total)) return {};
    p.url = std::string(lines[0]);
    p.version = std::string(lines[1]);
    if (!plainText(p.url) || !plainText(p.version)) return {};
    return p;
}

// The ETag (If-Range compares it strongly, so a weak one never matches), else the date.
std::string versionOf(const HttpHead& head) {
    if (!head.etag.empty() && head.etag.rfind("W/", 0) != 0) return head.etag;
    return head.lastModified;
}

}  // namespace

DownloadTiming downloadTiming(const RunContext& ctx, const InstallSettings& settings, int64_t maxBytes) {
    DownloadTiming t(settings.downloadTimeLimit);
    t.pause = settings.pause;
    t.clock = ctx.clock;
    t.maxBytes = maxBytes;
    return t;
}

std::string partialNotePath(const std::string& dest) { return dest + ".reprise"; }

bool parseContentRange(std::string_view text, ContentRange& out) {
    constexpr std::string_view unit = "bytes ";
    if (text.substr(0, unit.size()) != unit) return false;
    text.remove_prefix(unit.size());
    const size_t dash = text.find('-'), slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
    ContentRange r;
    if (!readNumber(text.substr(0, dash), r.first) || !readNumber(text.substr(dash + 1, slash - dash - 1), r.last))
        return false;
    const std::string_view total = text.substr(slash + 1);
    if (total != "*" && !readNumber(total, r.total)) return false;
    if (r.last < r.first || (r.total >= 0 && r.last >= r.total)) return false;
    out = r;
    return true;
}

double progressWriter::percent() const {
    const double from = band.from(), to = band.to();
    double p = from;
    if (total > 0) p = from + ((to - from) * static_cast<double>(done)) / static_cast<double>(total);
    return std::max(p, floor);
}

std::string progressWriter::text() const {
    std::string t = phase + " — " + wholeMiB(done) + " Mo";
    if (total > 0) t += " / " + wholeMiB(total) + " Mo";
    return t;
}

Error progressWriter::write(const char* data, size_t n, size_t& written) {
    written = 0;
    Error e = w(data, n, written);
    done += static_cast<int64_t>(written);
    const auto now = clock();
    if (now - last > kStepInterval) {
        last = now;
        floor = percent();
        band.tick(text(), floor);
    }
    return e;
}

Error download(const std::string& url, const std::string& dest, const std::string& phase, const Progress& band,
               const DownloadTiming& timing) {
    const auto deadline = timing.clock() + timing.limit;
    const std::string note = partialNotePath(dest);
    Partial known = readNote(note);
    int64_t have = 0;
    if (known.url == url && !known.version.empty()) {
        const int64_t size = fileSize(dest);
        if (size > 0 && size < known.total) have = size;
    }

    OutFile file;
    progressWriter writer{[&file](const char* data, size_t n, size_t& written) { return file.write(data, n, written); },
                          -1, 0, band, phase, timing.clock, timing.clock(), band.from()};
    size_t retries = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - timing.clock());
        if (left.count() <= 0) return httpError(HttpFailure::timeout, "");
        if (timing.stop && *timing.stop) return Error(kStopped);
        bool underway = false, restart = false;
        Error own;  // from our side (a refused answer, the disk), never worth another attempt
        HttpGet get;
        get.url = url;
        get.userAgent = kUserAgent;
        get.timeLimit = left;
        get.stallLimit = timing.stall;
        if (have > 0) {
            get.rangeFrom = have;
            get.ifRange = known.version;
        }
        get.onHead = [&](const HttpHead& head) -> Error {
            int64_t from = 0, total = head.length;
            if (have > 0 && (head.status == 206 || head.status == 416)) {
                // Anything but the rest of the same version is not ours to append to.
                ContentRange r;
                const std::string version = versionOf(head);
                if (head.status == 416 || !parseContentRange(head.contentRange, r) || r.first != have ||
                    r.total != known.total || (!version.empty() && version != known.version)) {
                    restart = true;
                    return Error("reprise refusée");
                }
                from = have;
                total = r.total;
            } else if (head.status != 200) {
                return own = Error(kServerAnswered + std::to_string(head.status)).withKind(ErrorKind::network);
            }
            if (timing.maxBytes >= 0 && total > timing.maxBytes) return own = Error(kTooLarge);
            if (from == 0) {
                known = Partial{url, head.acceptsRanges ? versionOf(head) : "", head.length};
                if (!plainText(known.version)) known.version.clear();
                if ((own = makeDirs(pathDir(dest)))) return own;
                if ((own = file.open(dest, 0666))) return own;
                // Written before the body, so that whatever stops us leaves a partial that can go on.
                if (!known.version.empty() && known.total > 0)
                    own = writeFile(note, known.url + "\n" + known.version + "\n" + std::to_string(known.total) + "\n", 0644);
                else if (exists(note))
                    own = removeFile(note);
            } else {
                own = file.openAt(dest, from);
            }
            if (own) return own;
            underway = true;
            writer.total = total;
            writer.done = from;
            // Steps count from the body's start, not from the connection's.
            writer.last = timing.clock();
            return {};
        };
        get.onBody = [&](const char* data, size_t n) {
            if (timing.stop && *timing.stop) return own = Error(kStopped);
            if (timing.maxBytes >= 0 && writer.done + static_cast<int64_t>(n) > timing.maxBytes)
                return own = Error(kTooLarge);
            size_t written = 0;
            own = writer.write(data, n, written);
            return own;
        };
        Error e = httpGet(get);
        // A close that fails loses the file's end: as good as a failed write.
        if (Error closed = file.close(); closed && e.ok()) own = e = closed;
        if (restart) {
            have = 0;
            continue;
        }
        if (e.ok()) {
            if (writer.total >= 0 && fileSize(dest) != writer.total)
                return httpError(HttpFailure::cut, std::to_string(fileSize(dest)) + " octets reçus sur " +
                                                       std::to_string(writer.total) + " annoncés");
            if (exists(note)) ignore(removeFile(note));
            return {};
        }
        // Only a line lost in the body is tried again: a refusal or a dead server answers the same.
        if (own || !underway || retries == std::size(kRetryWaits)) return e;
        const std::chrono::milliseconds wait = kRetryWaits[retries++];
        if (deadline - timing.clock() <= wait) return e;
        writer.floor = writer.percent();
        band.say(writer.text(), writer.floor, "Connexion perdue, reprise…");
        timing.pause(wait);
        have = known.version.empty() ? 0 : writer.done;
    }
}

}  // namespace krv
