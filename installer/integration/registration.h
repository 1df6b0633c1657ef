#pragma once
#include <cstdint>
#include <string>

namespace krv {

// Writes one value under kRegKey: reg add <key> /v name /t typ /d value /f (the key is made
// when missing, an existing value overwritten). Output and failure are dropped.
void regAdd(const std::string& name, const std::string& typ, const std::string& value);

// Registers the product in the user's installed-programs list: eleven values, one reg run each,
// in a fixed order. dir is kept as received (InstallLocation); target and uninst are the joined
// paths of the application and the uninstaller copy; size is folderSizeKB of dir. Other values
// under the key are left alone. Nothing is reported: a failed write leaves that value out.
void registerApp(const std::string& dir, const std::string& target, const std::string& uninst, int64_t size);

// Total size of the files below dir in KiB (remainder dropped). Links count their own size and
// are not followed; whatever cannot be read adds nothing, and a missing dir gives 0.
int64_t folderSizeKB(const std::string& dir);

// The registered install folder (InstallLocation under the key, read through the registry
// API so any letter survives), trimmed; "" when the key or value is missing or empty.
std::string currentDir();

// Deletes kRegKey with all its values (reg delete <key> /f). A missing key fails quietly.
void unregisterApp();

}  // namespace krv
