#include "integration/stop_app.h"

#include <string_view>

#include "core/product.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process_list.h"

namespace krv {
namespace {

#ifdef _WIN32
const std::vector<std::string> kNodeNames = {"node.exe"};
#else
const std::vector<std::string> kNodeNames = {"node", "nodejs"};
#endif

bool samePath(const std::string& a, const std::string& b) { return pathWithin(a, b) && pathWithin(b, a); }

bool isOption(std::string_view a, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (a == n) return true;
    return false;
}

// Where path lies once read from workDir: "" when it is relative and workDir is unknown, so that
// nothing is read against this process's own working folder.
std::string fromWorkDir(const std::string& path, const std::string& workDir) {
    if (isAbsolutePath(path)) return path;
    if (workDir.empty()) return {};
    // "\x.js" on Windows: from the root of the working folder's drive.
    if (nativePathStyle == PathStyle::windows && (path.starts_with('\\') || path.starts_with('/')) &&
        volumeNameLength(path) == 0)
        return joinPath({std::string_view(workDir).substr(0, volumeNameLength(workDir)), path});
    return joinPath({workDir, path});
}

bool liesIn(const std::string& dir, const std::string& path) { return !path.empty() && pathWithin(dir, resolvedPath(path)); }

}  // namespace

std::string nodeScript(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") return i + 1 < args.size() ? args[i + 1] : "";
        if (isOption(a, {"-e", "--eval", "-p", "--print", "-pe"})) return {};
        if (isOption(a, {"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions",
                         "--title", "--input-type"})) {
            ++i;
            continue;
        }
        if (!a.starts_with('-')) return a;
    }
    return {};
}

void stopApp(const RunContext& ctx, const std::string& dir) {
    if (dir.empty()) return;
    std::vector<std::string> names = kNodeNames;
    names.push_back(kAppExe);
    const auto ended = endProcesses(names, [&dir](const RunningProcess& p) {
        // By final names: the program may have been started through a link or a short name.
        const std::string image = resolvedPath(p.image);
        if (equalFold(pathBase(image), kAppExe)) return samePath(pathDir(image), dir);
        // A folder in use below dir keeps it from being renamed on Windows, as an open script does.
        return pathWithin(dir, image) || liesIn(dir, p.workDir) || liesIn(dir, fromWorkDir(nodeScript(p.args), p.workDir));
    });
    for (const RunningProcess& p : ended) ctx.log.line("arrêté : " + p.image);
}

}  // namespace krv
