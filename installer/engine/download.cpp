#include "engine/download.h"

#include <charconv>

#include "core/product.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/path.h"

namespace krv {

namespace {

constexpr auto kStepInterval = std::chrono::milliseconds(120);
constexpr double kMebibyte = 1048576;

// A whole number as printf's "%.0f" writes it (nearest, ties to even), whatever the C library.
std::string wholeMiB(int64_t bytes) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(bytes) / kMebibyte,
                                 std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
}

}  // namespace

Error progressWriter::write(const char* data, size_t n, size_t& written) {
    written = 0;
    Error e = w(data, n, written);
    done += static_cast<int64_t>(written);
    const auto now = clock();
    if (now - last > kStepInterval) {
        last = now;
        const double from = band.from(), to = band.to();
        double percent = from;
        std::string text = phase + " — " + wholeMiB(done) + " Mo";
        if (total > 0) {
            percent = from + ((to - from) * static_cast<double>(done)) / static_cast<double>(total);
            text += " / " + wholeMiB(total) + " Mo";
        }
        band.tick(text, percent);
    }
    return e;
}

Error download(const std::string& url, const std::string& dest, const std::string& phase, const Progress& band,
               std::chrono::milliseconds timeLimit) {
    OutFile file;
    progressWriter writer;
    HttpGet get;
    get.url = url;
    get.userAgent = kUserAgent;
    get.timeLimit = timeLimit;
    get.onHead = [&](const HttpHead& head) -> Error {
        if (head.status != 200) return Error("le serveur a répondu " + std::to_string(head.status)).withKind(ErrorKind::network);
        if (Error e = makeDirs(pathDir(dest))) return e;
        if (Error e = file.open(dest, 0666)) return e;
        writer = progressWriter{
            [&file](const char* data, size_t n, size_t& written) { return file.write(data, n, written); },
            head.length, 0, band, phase, std::chrono::steady_clock::now, std::chrono::steady_clock::now()};
        return {};
    };
    get.onBody = [&](const char* data, size_t n) {
        size_t written = 0;
        return writer.write(data, n, written);
    };
    const Error got = httpGet(get);
    const Error closed = file.close();
    return got ? got : closed;
}

}  // namespace krv
