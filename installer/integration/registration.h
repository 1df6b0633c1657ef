#pragma once
#include <cstdint>
#include <string>

#include "core/error.h"
#include "platform/run_context.h"

namespace krv {

// The registry value types the registration writes.
enum class RegType { text, number };
// reg.exe's name for it: REG_SZ, REG_DWORD.
const char* regTypeName(RegType type);

// Writes one value under kRegKey: reg add <key> /v name /t type /d value /f (the key is made
// when missing, an existing value overwritten). Returns reg's failure, if any.
Error regAdd(const RunContext& ctx, const std::string& name, RegType type, const std::string& value);

// Registers the product in the user's installed-programs list: eleven values, one reg run each,
// in a fixed order. dir is kept as received (InstallLocation); target and uninst are the joined
// paths of the application and the uninstaller copy; size is folderSizeKB of dir. Other values
// under the key are left alone. Every value is tried; the first failure is returned, naming it.
Error registerApp(const RunContext& ctx, const std::string& dir, const std::string& target, const std::string& uninst,
                  int64_t size);

// Total size of the files below dir in KiB (remainder dropped). Links count their own size and
// are not followed; whatever cannot be read adds nothing, and a missing dir gives 0.
int64_t folderSizeKB(const std::string& dir);

// The registered install folder (InstallLocation under the key, read through the registry
// API so any letter survives), trimmed; "" when the key or value is missing or empty.
std::string currentDir();

// Deletes kRegKey with all its values (reg delete <key> /f). A missing key fails quietly.
void unregisterApp(const RunContext& ctx);

}  // namespace krv
