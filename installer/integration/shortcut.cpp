#include "integration/shortcut.h"

#include "core/error.h"
#include "core/product.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/process.h"
#include "integration/ps_quote.h"

namespace krv {

std::vector<std::string> shortcutPaths() {
    return {
        joinPath({getEnv("USERPROFILE"), "Desktop", kShortcutFile}),
        joinPath({getEnv("APPDATA"), "Microsoft", "Windows", "Start Menu", "Programs", kShortcutFile}),
    };
}

std::string shortcutScript(const std::string& lnk, const std::string& target, const std::string& workDir,
                           const std::string& icon) {
    return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" + psQuote(lnk) + "); " +
           "$s.TargetPath = " + psQuote(target) + "; " +
           "$s.WorkingDirectory = " + psQuote(workDir) + "; " +
           "$s.IconLocation = " + psQuote(icon) + "; " +
           "$s.Description = 'KRV Stage Forge \xE2\x80\x94 jeux interactifs pour le live'; " +
           "$s.Save()";
}

void shortcut(const std::string& lnk, const std::string& target, const std::string& workDir, const std::string& icon) {
    ignore(powershell(shortcutScript(lnk, target, workDir, icon)).error);
}

}  // namespace krv
