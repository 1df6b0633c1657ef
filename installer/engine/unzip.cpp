/*
 * Unpacks an archive into a folder in one pass over its entry list. Each stored name is first
 * turned into a path under the destination, or into an empty string that makes the loop skip the
 * entry, so no folder or file is created from an unchecked name. File data then flows from the
 * entry reader through one shared buffer into the output file. The optional check for a required
 * file uses the same name mapping and runs before the first write.
 */
#include "engine/unzip.h"

#include <array>
#include <vector>

#include "core/text.h"
#include "engine/zip_reader.h"
#include "platform/fs.h"

namespace krv {
namespace {

constexpr size_t kCopyBlock = 256 * 1024;
constexpr size_t kStepEvery = 40;

// Names Windows opens as devices whatever the folder: "CON", "con.txt", "Nul .log", "COM¹" alike.
bool isDeviceName(std::string_view element) {
    // Only the part before the first dot counts, less its trailing spaces: "Nul .log" gives "Nul "
    // and then "Nul", which matches.
    std::string_view base = element.substr(0, element.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 7> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (auto d : plain)
        if (equalFold(base, d)) return true;
    if (base.size() < 4 || !(equalFold(base.substr(0, 3), "COM") || equalFold(base.substr(0, 3), "LPT"))) return false;
    // Everything after the three letters must be one digit, so "COM1" is refused while "COM10" and
    // a bare "COM" pass.
    const std::string_view digit = base.substr(3);
    // Windows also takes the superscript digits one to three (UTF-8 below) as port numbers.
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

// Characters no Windows file name holds; ':' would also name a drive or an alternate stream.
bool forbiddenOnWindows(char c) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
    // accented names would be refused.
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

// Splits on backslashes only, so the caller must have converted the slashes first.
bool safeOnWindows(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('\\', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view element = name.substr(start, end - start);
        for (char c : element)
            if (forbiddenOnWindows(c)) return false;
        if (isDeviceName(element)) return false;
        start = end + 1;
    }
    return true;
}

std::string stripElements(const std::string& stored, int strip) {
    const std::string clean = cleanPath(stored, PathStyle::posix);
    // With "top/bin/a.js", strip 1 gives "bin/a.js", strip 2 gives "a.js" and strip 3 gives an
    // empty string.
    size_t at = 0;
    for (int k = 0; k < strip; ++k) {
        at = clean.find('/', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    return clean.substr(at);
}

Error copyEntry(ZipEntryReader& in, OutFile& out, std::vector<char>& buf) {
    for (;;) {
        size_t got = 0;
        if (Error e = in.read(buf.data(), buf.size(), got)) return e;
        // The reader reports the end only once size and CRC-32 match, so success here means the
        // whole entry was verified.
        if (got == 0) return {};
        size_t written = 0;
        if (Error e = out.write(buf.data(), got, written)) return e;
    }
}

}  // namespace

std::string entryTarget(const std::string& dest, const std::string& stored, int strip, PathStyle style) {
    // The ".." test looks for the substring, so a harmless "a..b" is skipped too.
    std::string name = strip > 0 ? stripElements(stored, strip) : stored;
    // A NUL would end the name early on every system, writing over another file.
    if (name.empty() || name.find("..") != std::string::npos || name.find('\0') != std::string::npos) return {};
    const char sep = style == PathStyle::windows ? '\\' : '/';
    for (char& c : name)
        if (c == '/' || c == '\\') c = sep;
    if (style == PathStyle::windows && !safeOnWindows(name)) return {};
    std::string target = joinPath({dest, name}, style);
    if (!pathWithin(dest, target, style)) return {};
    return target;
}

Error unzip(const std::string& src, const std::string& dest, int strip, const std::string& phase, const Progress& band,
            const SetupLog& log, const std::string& required) {
    ZipReader zip;
    if (Error e = zip.open(src)) return e;
    const auto& entries = zip.entries();
    const size_t count = entries.size();
    if (!required.empty()) {
        const std::string want = joinPath({dest, required});
        bool held = false;
        for (const ZipEntry& z : entries) held = held || (!z.isDir && entryTarget(dest, z.name, strip) == want);
        if (!held) return Error("l'archive ne contient pas " + required);
    }
    std::vector<char> buf(kCopyBlock);
    // Files come in runs from one folder: checking that folder once per run spares a stat per file.
    std::string madeDir;
    ZipEntryReader in;
    for (size_t i = 0; i < count; ++i) {
        const ZipEntry& z = entries[i];
        const std::string target = entryTarget(dest, z.name, strip);
        if (target.empty()) {
            // The stripped top folder is no news; any other skipped name is, for support.
            if (!z.isDir || !stripElements(z.name, strip).empty()) log.line("entrée de l'archive ignorée : " + z.name);
            continue;
        }
        if (z.isDir) {
            if (Error e = makeDirs(target)) return e;
            continue;
        }
        const std::string parent = pathDir(target);
        // Only the last parent is remembered, so entries alternating between two folders call
        // makeDirs each time.
        if (parent != madeDir) {
            if (Error e = makeDirs(parent)) return e;
            madeDir = parent;
        }
        if (Error e = zip.openEntry(i, in)) return e;
        OutFile out;
        if (Error e = out.open(target, 0755)) {
            in.close();
            return e;
        }
        const Error copied = copyEntry(in, out, buf);
        const Error closed = out.close();
        in.close();
        // Both ends are closed before either error is returned; the copy's error comes first, and
        // a failed close also fails the entry.
        if (copied) return copied;
        if (closed) return closed;
        if (i % kStepEvery == 0) {
            const double from = band.from(), to = band.to();
            // For a band from 10 to 60 and 200 entries, index 40 reports 10 + 50 * 40 / 200 = 20.
            // The index stays below count, so the band's end is not reported here.
            band.tick(phase, from + ((to - from) * static_cast<double>(i)) / static_cast<double>(count));
        }
    }
    return {};
}

}  // namespace krv
