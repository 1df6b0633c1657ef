#include "engine/server.h"

#include "build_config.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace krv {

std::string serverFromEnvFile(std::string_view content) {
    static constexpr std::string_view key = "KRV_DOMAIN=";
    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        const std::string_view line = content.substr(start, end - start);
        start = end + 1;
        if (trim(line).rfind(key, 0) != 0) continue;
        const std::string value = trim(line.substr(line.find('=') + 1));
        if (!value.empty()) return "https://" + value;
    }
    return {};
}

std::string serverBase() {
    std::string content;
    const std::string self = selfPath();
    if (!self.empty() && !readFile(joinPath({pathDir(self), "serveur.env"}), content)) {
        std::string fromFile = serverFromEnvFile(content);
        if (!fromFile.empty()) return fromFile;
    }
    return std::string("https://") + KRV_DEFAULT_SERVER_HOST;
}

}  // namespace krv
