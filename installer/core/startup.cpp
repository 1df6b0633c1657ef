#include "core/startup.h"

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

bool lanceDepuisLeTemporaire() {
    const std::string self = selfPath();
    if (self.empty()) return false;
    const std::string tmp = tempDir();
    if (tmp.empty()) return false;
    const std::string absTmp = absolutePath(tmp);
    const std::string absDir = absolutePath(pathDir(self));
    if (absTmp.empty() || absDir.empty()) return false;
    return equalFold(absTmp, absDir);
}

std::string infoJson(const std::string& dir, bool update, bool autoMode) {
    return "{\"app\":" + jsonString(kAppName) + ",\"auto\":" + jsonBool(autoMode) + ",\"dir\":" + jsonString(dir) +
           ",\"update\":" + jsonBool(update) + ",\"version\":" + jsonString(kProductVersion) + "}";
}

}  // namespace krv
