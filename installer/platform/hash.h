#pragma once
#include <string>

#include "core/error.h"

namespace krv {

// SHA-256 of a file's bytes as 64 lowercase hex digits, computed with the platform's own
// implementation (BCrypt on Windows, OpenSSL elsewhere).
Error sha256File(const std::string& path, std::string& hex);

}  // namespace krv
