#include "core/startup.h"

#include "core/args.h"
#include "core/json.h"
#include "core/product.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/registry.h"

namespace krv {

std::string currentDir() {
    // Read through the registry API rather than reg.exe's console output, whose code page
    // would garble a folder such as C:\Users\Amélie\...
    const std::string key = kRegKey;
    return trim(readUserRegString(key.substr(key.find('\\') + 1), "InstallLocation"));
}

std::string defaultDir() {
    std::string base = getEnv("LOCALAPPDATA");
    if (base.empty()) base = getEnv("USERPROFILE");
    return joinPath({base, "Programs", kAppName});
}

namespace {

// Absolute and in long form (a TEMP spelt with 8.3 short names names the same folder as the
// long path of the executable); "" when unknown.
std::string exeFolder() {
    const std::string self = selfPath();
    return self.empty() ? std::string() : absolutePath(pathDir(self));
}

std::string tempFolder() {
    const std::string tmp = tempDir();
    return tmp.empty() ? std::string() : absolutePath(tmp);
}

}  // namespace

bool lanceDepuisLeTemporaire() { return runsFromTemp(exeFolder(), tempFolder()); }

StartInputs startInputs() {
    StartInputs in;
    in.registered = currentDir();
    in.defaultDir = defaultDir();
    in.maj = hasArg("-maj");
    in.exeDir = exeFolder();
    in.tempDir = tempFolder();
    return in;
}

std::string infoJson(const std::string& dir, bool update, bool autoMode) {
    return "{\"app\":" + jsonString(kAppName) + ",\"auto\":" + jsonBool(autoMode) + ",\"dir\":" + jsonString(dir) +
           ",\"update\":" + jsonBool(update) + ",\"version\":" + jsonString(kProductVersion) + "}";
}

}  // namespace krv
