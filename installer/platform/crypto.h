#pragma once
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/text.h"

namespace krv {

// Digests and signature checks with the platform's own cryptography (BCrypt on Windows, the
// OpenSSL that libcurl brings elsewhere): nothing of our own to get wrong.

// The SHA-256 of a file's bytes: 32 bytes.
Error sha256Digest(const std::string& path, std::string& digest);

// The same as 64 lowercase hex digits.
inline Error sha256File(const std::string& path, std::string& hex) {
    std::string digest;
    if (Error e = sha256Digest(path, digest)) return e;
    hex = hexLower(digest);
    return {};
}

// Whether signature (r then s, 32 bytes each, big-endian) is an ECDSA P-256 signature of digest
// (a SHA-256) by the public key point (x then y, 32 bytes each) into `valid`. An error only when
// no check could be made: the system lacks ECDSA, or point is no point of the curve.
Error verifyEcdsaP256(std::string_view point, std::string_view digest, std::string_view signature, bool& valid);

}  // namespace krv
