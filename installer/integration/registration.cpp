#include "integration/registration.h"

#include <ctime>

#include "core/error.h"
#include "core/product.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace krv {

namespace {

// Today's local date as YYYYMMDD.
std::string localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    char text[16] = "";
    std::strftime(text, sizeof text, "%Y%m%d", &t);
    return text;
}

}  // namespace

void regAdd(const std::string& name, const std::string& typ, const std::string& value) {
    ignore(run("reg", {"add", kRegKey, "/v", name, "/t", typ, "/d", value, "/f"}).error);
}

void registerApp(const std::string& dir, const std::string& target, const std::string& uninst, int64_t size) {
    const std::string quoted = "\"" + uninst + "\"";
    regAdd("DisplayName", "REG_SZ", kAppName);
    regAdd("DisplayVersion", "REG_SZ", kProductVersion);
    regAdd("Publisher", "REG_SZ", kAppName);
    regAdd("DisplayIcon", "REG_SZ", target);
    regAdd("InstallLocation", "REG_SZ", dir);
    regAdd("UninstallString", "REG_SZ", quoted + " -uninstall");
    regAdd("QuietUninstallString", "REG_SZ", quoted + " -uninstall -silent");
    regAdd("NoModify", "REG_DWORD", "1");
    regAdd("NoRepair", "REG_DWORD", "1");
    regAdd("EstimatedSize", "REG_DWORD", std::to_string(size));
    regAdd("InstallDate", "REG_SZ", localDate());
}

int64_t folderSizeKB(const std::string& dir) {
    int64_t total = 0;
    walk(dir, [&](const WalkEntry& e) {
        if (!e.failed && !e.isDir) total += e.size;
    });
    return total / 1024;
}

std::string currentDir() { return trim(readUserRegString(kRegSubkey, "InstallLocation")); }

void unregisterApp() { ignore(run("reg", {"delete", kRegKey, "/f"}).error); }

}  // namespace krv
