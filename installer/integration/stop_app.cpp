#include "integration/stop_app.h"

#include <vector>

#include "core/product.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/process_list.h"

namespace krv {
namespace {

#ifdef _WIN32
const std::vector<std::string> kNodeNames = {"node.exe"};
#else
const std::vector<std::string> kNodeNames = {"node", "nodejs"};
#endif

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool sameText(std::string_view a, std::string_view b, PathStyle style) {
    return style == PathStyle::windows ? equalFold(a, b) : a == b;
}

bool samePath(const std::string& a, const std::string& b) { return pathWithin(a, b) && pathWithin(b, a); }

}  // namespace

bool namesPathBelow(std::string_view commandLine, std::string_view dir, PathStyle style) {
    while (dir.size() > 1 && isSeparator(dir.back(), style)) dir.remove_suffix(1);
    if (dir.empty()) return false;
    for (size_t at = 0; at + dir.size() < commandLine.size(); ++at)
        if (isSeparator(commandLine[at + dir.size()], style) && sameText(commandLine.substr(at, dir.size()), dir, style))
            return true;
    return false;
}

void stopApp(const RunContext& ctx, const std::string& dir, const Pause& pause) {
    if (!dir.empty()) {
        std::vector<std::string> names = kNodeNames;
        names.push_back(kAppExe);
        const auto ended = endProcesses(names, [&dir](const RunningProcess& p) {
            // By final names: the program may have been started through a link or a short name.
            const std::string image = resolvedPath(p.image);
            if (equalFold(pathBase(image), kAppExe)) return samePath(pathDir(image), dir);
            return pathWithin(dir, image) || namesPathBelow(p.commandLine, dir);
        });
        for (const RunningProcess& p : ended) ctx.log.line("arrêté : " + p.image);
    }
    pause(kReleasePause);
}

}  // namespace krv
