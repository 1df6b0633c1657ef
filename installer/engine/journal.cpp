#include "engine/journal.h"

#include "core/text.h"
#include "platform/fs.h"

namespace krv {
namespace {

constexpr const char* kHeader = "krv-stage-forge-setup journal 1";
constexpr const char* kPhaseNames[] = {"staging", "moving-old", "placing-new", "placed"};

}  // namespace

std::string stagingPath(const std::string& dir) { return dir + ".krv-setup-nouveau"; }
std::string previousPath(const std::string& dir) { return dir + ".krv-setup-ancien"; }
std::string journalPath(const std::string& dir) { return dir + ".krv-setup-journal"; }

Error saveJournal(const Journal& j) {
    const std::string path = journalPath(j.dir);
    const std::string text = std::string(kHeader) + "\ndir=" + j.dir + "\nmade=" + j.made +
                             "\nphase=" + kPhaseNames[static_cast<int>(j.phase)] + "\n";
    const std::string next = path + ".tmp";
    OutFile f;
    size_t written = 0;
    Error e = f.open(next, 0644);
    if (e.ok()) e = f.write(text.data(), text.size(), written);
    if (e.ok()) e = f.flush();
    if (Error closed = f.close(); e.ok()) e = closed;
    if (e.ok()) e = replaceFile(next, path);
    if (e) ignore(removeFile(next));
    return e;
}

Error loadJournal(const std::string& dir, Journal& out, bool& found) {
    const std::string path = journalPath(dir);
    found = exists(path);
    if (!found) return {};
    std::string text;
    if (Error e = readFile(path, text)) return e;
    const auto lines = splitLines(text);
    Journal j;
    bool phaseRead = false;
    for (const std::string_view view : lines) {
        const std::string line(view);
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "dir") j.dir = value;
        if (key == "made") j.made = value;
        for (int i = 0; key == "phase" && i < 4; ++i)
            if (value == kPhaseNames[i]) j.phase = static_cast<CommitPhase>(i), phaseRead = true;
    }
    // A journal of another folder (copied, renamed) must not steer this one.
    if (lines.empty() || lines[0] != kHeader || j.dir != dir || !phaseRead)
        return Error("journal illisible : " + path);
    out = j;
    return {};
}

Error dropJournal(const std::string& dir) { return removeFile(journalPath(dir)); }

}  // namespace krv
