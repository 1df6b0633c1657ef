/*
 * Keeps the product's record under kRegKey in the user's registry: writes it, reads the install
 * folder back from it and deletes it. Writes and the deletion start the reg command through the
 * run context, while currentDir reads through the registry API. registerApp passes its table to
 * regAdd row by row.
 */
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
    // localtime_s takes the result first and the time second; localtime_r takes them the other way
    // round.
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    char text[16] = "";
    std::strftime(text, sizeof text, "%Y%m%d", &t);
    return text;
}

}  // namespace

const char* regTypeName(RegType type) { return type == RegType::number ? "REG_DWORD" : "REG_SZ"; }

Error regAdd(const RunContext& ctx, const std::string& name, RegType type, const std::string& value) {
    return run(ctx, "reg", {"add", kRegKey, "/v", name, "/t", regTypeName(type), "/d", value, "/f"}).error;
}

Error registerApp(const RunContext& ctx, const std::string& dir, const std::string& target, const std::string& uninst,
                  int64_t size) {
    // The uninstall entries are whole command lines, so the path carries its own quotes: a space
    // in it would otherwise cut the program name short.
    const std::string quoted = "\"" + uninst + "\"";
    const struct {
        const char* name;
        RegType type;
        std::string value;
    } values[] = {
        {"DisplayName", RegType::text, kAppName},
        {"DisplayVersion", RegType::text, kProductVersion},
        {"Publisher", RegType::text, kAppName},
        {"DisplayIcon", RegType::text, target},
        {"InstallLocation", RegType::text, dir},
        {"UninstallString", RegType::text, quoted + " -uninstall"},
        {"QuietUninstallString", RegType::text, quoted + " -uninstall -silent"},
        {"NoModify", RegType::number, "1"},
        {"NoRepair", RegType::number, "1"},
        {"EstimatedSize", RegType::number, std::to_string(size)},
        {"InstallDate", RegType::text, localDate()},
    };
    // Keeps the earliest failure only: if DisplayIcon and NoModify both fail, the rows after them
    // are still written and DisplayIcon's error is returned.
    Error first;
    for (const auto& v : values)
        if (Error e = regAdd(ctx, v.name, v.type, v.value); e && first.ok()) first = e.within(v.name);
    return first;
}

int64_t folderSizeKB(const std::string& dir) {
    int64_t total = 0;
    walk(dir, [&](const WalkEntry& e) {
        if (!e.failed && !e.isDir) total += e.size;
    });
    // Divided once, after the sum: three files of 500 bytes give 1500 / 1024 = 1, where dividing
    // each would give 0.
    return total / 1024;
}

std::string currentDir() { return trim(readUserRegString(kRegSubkey, "InstallLocation")); }

void unregisterApp(const RunContext& ctx) { ignore(run(ctx, "reg", {"delete", kRegKey, "/f"}).error); }

}  // namespace krv
