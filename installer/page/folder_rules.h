#pragma once
#include <string>

#include "platform/path.h"
#include "platform/process.h"

namespace krv {

// The PowerShell script that shows the folder picker and prints the chosen folder, in UTF-8,
// only when the user confirms.
std::string folderPickerScript();

// The folder the page shows after the picker ran: current, unchanged, when the picker failed or
// printed nothing (cancelled); the trimmed choice when its last element already is the product
// name (case ignored); otherwise the choice joined with the product name.
std::string pickedFolder(const std::string& current, const RunResult& picker, PathStyle style = nativePathStyle);

// The folder krvInstall installs into: target trimmed, or the resolved folder (trimmed) when blank.
std::string installTarget(const std::string& target, const std::string& resolved);

}  // namespace krv
