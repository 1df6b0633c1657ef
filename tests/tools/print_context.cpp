// Prints what readRunContext makes of this process's environment, one "name=value" line per
// folder, or "error=<text>" when it refuses; the run-context tests start it with chosen variables.
#include <cstdio>
#include <string>

#include "platform/run_context.h"

int main() {
    krv::RunContext c;
    if (krv::Error e = krv::readRunContext(c, krv::SetupLog())) {
        std::printf("error=%s\n", e.text.c_str());
        return 0;
    }
    const std::pair<const char*, const std::string*> fields[] = {
        {"profile", &c.user.profile},     {"desktop", &c.user.desktop},   {"documents", &c.user.documents},
        {"downloads", &c.user.downloads}, {"pictures", &c.user.pictures}, {"music", &c.user.music},
        {"videos", &c.user.videos},       {"startMenu", &c.user.startMenu},
        {"appData", &c.user.appData},     {"localAppData", &c.user.localAppData},
        {"programs", &c.user.programs},   {"temp", &c.temp},             {"searchPath", &c.searchPath},
    };
    for (const auto& [name, value] : fields) std::printf("%s=%s\n", name, value->c_str());
    for (const std::string& p : c.programFiles) std::printf("programFiles=%s\n", p.c_str());
    return 0;
}
