/*
 * Chooses the product server's address from an optional file beside the executable, falling back
 * to the default host when it gives none.
 */
#include "engine/server.h"

#include "core/text.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {

std::string serverFromEnvFile(std::string_view content) {
    static constexpr std::string_view key = "KRV_DOMAIN=";
    for (const std::string_view line : splitLines(content)) {
        // Trimming first accepts an indented key; a line starting with # does not match. An empty
        // value lets a later line count.
        if (trim(line).rfind(key, 0) != 0) continue;
        const std::string value = trim(line.substr(line.find('=') + 1));
        if (!value.empty()) return "https://" + value;
    }
    return {};
}

std::string serverBase(const std::string& defaultHost) {
    std::string content;
    const std::string self = selfPath();
    if (!self.empty() && readFile(joinPath({pathDir(self), "serveur.env"}), content).ok()) {
        std::string fromFile = serverFromEnvFile(content);
        if (!fromFile.empty()) return fromFile;
    }
    return "https://" + defaultHost;
}

}  // namespace krv
