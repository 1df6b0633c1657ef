/*
 * Keeps the journal of a folder switch as a small text file of key=value lines between a header
 * and an "end" line, in its own folder beside the install folder. Saving writes a complete
 * temporary file, flushes it and then renames it over the old one, so a reader meets one whole
 * version or the other. Loading gathers every doubt about the content and judges once at the end,
 * handing over a journal only when nothing was wrong. Names are escaped on the way out and checked
 * on the way in, because later moves rely on them.
 */
#include "engine/journal.h"

#include "core/text.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

// Compared whole when loading: changing the number makes journals already on disk unreadable to
// the new program.
constexpr const char* kHeader = "krv-stage-forge-setup journal 2";
// In the order of CommitPhase: saving indexes this table by the enum value and loading casts the
// index back. A new phase needs its name at the same position and kPhases raised.
constexpr const char* kPhaseNames[] = {"staging", "moving-old", "carrying", "placing-new", "placed", "removing"};
constexpr int kPhases = 6;

std::string journalFile(const std::string& dir) { return joinPath({journalPath(dir), "journal"}); }
std::string nextJournalFile(const std::string& dir) { return journalFile(dir) + ".tmp"; }

// A name may hold any character its file system allows, a line break included on Linux.
std::string escaped(const std::string& s) {
    // The percent sign is escaped too, so that a name which already contains "%0A" comes back
    // unchanged: it is written as "%250A".
    std::string out;
    for (const char c : s) {
        if (c == '%') out += "%25";
        else if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else out += c;
    }
    return out;
}

bool unescaped(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // A '%' at the very end yields an empty code, and one character after it a short one; both
        // match nothing and make the text invalid.
        const std::string code = s.substr(i + 1, 2);
        if (code == "25") out += '%';
        else if (code == "0A") out += '\n';
        else if (code == "0D") out += '\r';
        else return false;
        i += 2;
    }
    return true;
}

// A path the switch may move: relative, and never out of the folder it is relative to.
bool staysInside(const std::string& rel) {
    // The volume test catches "C:name", which is not absolute yet leaves the folder.
    if (rel.empty() || isAbsolutePath(rel) || volumeNameLength(rel) > 0) return false;
    const std::string clean = cleanPath(rel);
    // Requiring the cleaned form to equal the text refuses detours such as "a/../b"; the remaining
    // tests refuse the folder itself and leading steps upwards, which cleaning keeps.
    return clean == rel && clean != "." && clean != ".." && clean.rfind("../", 0) != 0 && clean.rfind("..\\", 0) != 0;
}

bool sameFolder(const std::string& a, const std::string& b) { return pathWithin(a, b) && pathWithin(b, a); }

}  // namespace

std::string stagingPath(const std::string& dir) { return dir + ".krv-setup-nouveau"; }
std::string previousPath(const std::string& dir) { return dir + ".krv-setup-ancien"; }
std::string journalPath(const std::string& dir) { return dir + ".krv-setup-journal"; }

Error saveJournal(const Journal& j) {
    std::string text = std::string(kHeader) + "\ndir=" + escaped(j.dir) + "\nmade=" + escaped(j.made) +
                       "\nphase=" + kPhaseNames[static_cast<int>(j.phase)] + "\n";
    for (const std::string& n : j.replaced) text += "replaced=" + escaped(n) + "\n";
    for (const std::string& p : j.carried) text += "carried=" + escaped(p) + "\n";
    if (j.afterRemoval) text += "after-removal=yes\n";
    // Written last, so that a file cut short is recognised by its absence.
    text += "end\n";
    const std::string path = journalFile(j.dir), next = nextJournalFile(j.dir);
    if (Error e = makeDirs(journalPath(j.dir))) return e;
    OutFile f;
    size_t written = 0;
    Error e = f.open(next, 0644);
    if (e.ok()) e = f.write(text.data(), text.size(), written);
    if (e.ok()) e = f.flush();
    // The file is closed whatever happened before, and the first error is the one kept. The rename
    // must come after the close and the flush, or the journal's name could point to content not
    // yet on disk.
    if (Error closed = f.close(); e.ok()) e = closed;
    if (e.ok()) e = replaceFile(next, path);
    if (e) ignore(removeFile(next));
    return e;
}

// On an error found stays true and out is untouched, so a caller can tell an unusable journal from
// none.
Error loadJournal(const std::string& dir, Journal& out, bool& found) {
    const std::string folder = journalPath(dir), path = journalFile(dir);
    found = exists(folder);
    if (!found) return {};
    // Killed before its first journal was in place: nothing else was made yet.
    if (!exists(path) && dropJournal(dir).ok()) {
        found = false;
        return {};
    }
    std::string text;
    // Also reached when the journal file is missing but its folder could not be removed; the read
    // then reports the error.
    if (Error e = readFile(path, text)) return e;
    const auto lines = splitLines(text);
    Journal j;
    bool phaseRead = false, ended = false, sound = true;
    for (const std::string_view view : lines) {
        const std::string line(view);
        if (line == "end") ended = true;
        // Splits at the first '=', so "replaced=a=b" gives the name "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::string value;
        // Once sound is false it stays so and later values are no longer decoded, which is
        // harmless because the whole journal is refused below.
        sound = sound && unescaped(line.substr(eq + 1), value);
        if (key == "dir") j.dir = value;
        if (key == "made") j.made = value;
        if (key == "after-removal") j.afterRemoval = value == "yes";
        if (key == "replaced") {
            // One name, not a path: each is moved between dir and the folders beside it.
            sound = sound && staysInside(value) && pathBase(value) == value;
            j.replaced.push_back(value);
        }
        if (key == "carried") {
            sound = sound && staysInside(value);
            j.carried.push_back(value);
        }
        for (int i = 0; key == "phase" && i < kPhases; ++i)
            if (value == kPhaseNames[i]) j.phase = static_cast<CommitPhase>(i), phaseRead = true;
    }
    // A journal of another folder (copied, renamed) or one cut short must not steer this one.
    const bool madeAbove = j.made.empty() || (isAbsolutePath(j.made) && pathWithin(j.made, dir));
    // The made folder must be dir or one above it: for dir D:\A\B, D:\A passes and D:\C does not.
    if (lines.empty() || lines[0] != kHeader || !sameFolder(j.dir, dir) || !phaseRead || !ended || !sound || !madeAbove)
        return Error("journal illisible : " + path);
    j.dir = dir;
    out = j;
    return {};
}

// The file goes before its folder: a kill in between leaves an empty folder, which loadJournal
// takes as no journal. A temporary file that resists is not reported here, but it keeps the folder
// from being empty, so the last step fails. Nothing to remove counts as success.
Error dropJournal(const std::string& dir) {
    ignore(removeFile(nextJournalFile(dir)));
    const std::string path = journalFile(dir);
    if (exists(path))
        if (Error e = removeFile(path)) return e;
    return exists(journalPath(dir)) ? removeEmptyFolder(journalPath(dir)) : Error();
}

}  // namespace krv
