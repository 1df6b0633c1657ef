#include "page/folder_rules.h"

#include "core/product.h"
#include "core/text.h"

namespace krv {

std::string folderPickerScript() {
    // PowerShell would print in the console's code page, which garbles a folder such as
    // C:\Users\Amélie; UTF-8 without a byte-order mark arrives as our texts are.
    // Quiet progress: PowerShell otherwise reports loading the forms assembly as serialised
    // records on standard error, which arrive in the same output as the chosen folder.
    return "$ProgressPreference = 'SilentlyContinue'; "
           "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; "
           "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.FolderBrowserDialog; "
           "$d.Description = 'O\xC3\xB9 installer KRV Stage Forge ?'; if ($d.ShowDialog() -eq 'OK') { $d.SelectedPath }";
}

std::string pickedFolder(const std::string& current, const RunResult& picker, PathStyle style) {
    const std::string chosen = trim(picker.output);
    if (picker.error || chosen.empty()) return current;
    if (equalFold(pathBase(chosen, style), kAppName)) return chosen;
    return joinPath({chosen, kAppName}, style);
}

std::string installTarget(const std::string& target, const std::string& resolved) {
    std::string dir = trim(target);
    return dir.empty() ? trim(resolved) : dir;
}

}  // namespace krv
