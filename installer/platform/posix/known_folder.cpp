#include "platform/known_folder.h"

#include <string_view>

#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {
namespace {

const char* keyOf(KnownFolder which) {
    switch (which) {
        case KnownFolder::desktop: return "XDG_DESKTOP_DIR";
        case KnownFolder::documents: return "XDG_DOCUMENTS_DIR";
        case KnownFolder::downloads: return "XDG_DOWNLOAD_DIR";
        case KnownFolder::pictures: return "XDG_PICTURES_DIR";
        case KnownFolder::music: return "XDG_MUSIC_DIR";
        case KnownFolder::videos: return "XDG_VIDEOS_DIR";
        case KnownFolder::startMenu: break;
    }
    return nullptr;
}

// The value of one `KEY="…"` line as xdg-user-dirs writes it (a backslash keeps the next
// character as it is); "" for any other shape. The file is sourced by shells, so a `$` or a
// backquote left unescaped would expand to something we cannot know: such a line is ignored,
// apart from the leading $HOME.
std::string assignedPath(std::string_view line, std::string_view key, const std::string& home) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != "=\"") return {};
    line.remove_prefix(key.size() + 2);
    std::string value;
    bool fromHome = false;
    if (line.substr(0, 5) == "$HOME" && (line.size() == 5 || line[5] == '/' || line[5] == '"')) {
        fromHome = true;
        line.remove_prefix(5);
    }
    size_t i = 0;
    for (;; ++i) {
        if (i >= line.size()) return {};  // no closing quote
        const char c = line[i];
        if (c == '"') break;
        if (c == '$' || c == '`') return {};
        if (c == '\\') {
            if (++i >= line.size()) return {};
            value += line[i];
        } else {
            value += c;
        }
    }
    if (!trim(line.substr(i + 1)).empty()) return {};
    if (fromHome) {
        if (!isAbsolutePath(home) || (!value.empty() && value.front() != '/')) return {};
        value = home + value;
    }
    if (!isAbsolutePath(value)) return {};
    const std::string path = cleanPath(value);
    // xdg-user-dirs turns a folder off by pointing it at the home folder itself.
    return path == cleanPath(home) ? std::string() : path;
}

}  // namespace

std::string knownFolder(KnownFolder which, const std::string& home) {
    const char* key = keyOf(which);
    if (!key) return {};
    std::string config = getEnv("XDG_CONFIG_HOME");
    if (!isAbsolutePath(config)) config = isAbsolutePath(home) ? joinPath({home, ".config"}) : std::string();
    std::string text;
    if (config.empty() || !readFile(joinPath({config, "user-dirs.dirs"}), text).ok()) return {};
    std::string found;
    // Sourced by a shell, the last assignment stands.
    for (std::string_view line : splitLines(text))
        if (std::string p = assignedPath(line, key, home); !p.empty()) found = std::move(p);
    return found;
}

}  // namespace krv
