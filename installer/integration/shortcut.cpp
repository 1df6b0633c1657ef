/*
 * Works out where the product's shortcuts go and writes one by having PowerShell drive the
 * WScript.Shell COM object. shortcut only runs the text shortcutScript builds, so the script can
 * be examined without running anything.
 */
#include "integration/shortcut.h"

#include "core/error.h"
#include "core/product.h"
#include "platform/path.h"
#include "platform/process.h"
#include "integration/ps_quote.h"

namespace krv {

std::vector<std::string> shortcutPaths(const UserFolders& user) {
    return {joinPath({user.desktop, kShortcutFile}), joinPath({user.startMenu, kShortcutFile})};
}

std::string shortcutScript(const std::string& lnk, const std::string& target, const std::string& workDir,
                           const std::string& icon) {
    // Save comes last because nothing reaches the disk before it. The description is fixed text
    // with no quote character inside, so it can go without psQuote.
    return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" + psQuote(lnk) + "); " +
           "$s.TargetPath = " + psQuote(target) + "; " +
           "$s.WorkingDirectory = " + psQuote(workDir) + "; " +
           "$s.IconLocation = " + psQuote(icon) + "; " +
           "$s.Description = 'KRV Stage Forge \xE2\x80\x94 jeux interactifs pour le live'; " +
           "$s.Save()";
}

Error shortcut(const RunContext& ctx, const std::string& lnk, const std::string& target, const std::string& workDir,
               const std::string& icon) {
    return powershell(ctx, shortcutScript(lnk, target, workDir, icon)).error;
}

}  // namespace krv
