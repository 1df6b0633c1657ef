#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/product_key.h"
#include "engine/download.h"

namespace krv {

// The signature published beside the product archive, at the archive's address followed by
// ".sig": kSignatureMagic, the signing key's id (8 bytes), then the ECDSA P-256 signature of the
// archive's SHA-256 as r and s (32 bytes each, big-endian). Made by scripts/sign-product.
inline constexpr std::string_view kSignatureMagic = "KRV-SIG1";
inline constexpr size_t kSignatureSize = 80;
// An answer longer than this is refused before it is read whole.
inline constexpr int64_t kSignatureMaxBytes = 4096;

// Whether signature (a signature file's bytes) proves that the archive whose SHA-256 is digest
// was signed with key. An error with ErrorKind::untrusted and the sentence the user reads when
// it does not (empty, cut short, not ours, another key, an archive changed since it was signed).
Error checkSignature(std::string_view signature, std::string_view digest, const ProductKey& key);

// Fetches the signature of the archive downloaded from archiveUrl into sigPath, with timing (its
// maxBytes set to kSignatureMaxBytes by the caller; proxy, retries and certificate checks as every
// download), and checks the archive at zipPath with it before anything of the archive is used.
// Untrusted when the server has no signature or it does not prove the archive; network when the
// server cannot be reached.
Error checkProductSignature(const std::string& archiveUrl, const std::string& zipPath, const std::string& sigPath,
                            const ProductKey& key, const DownloadTiming& timing);

}  // namespace krv
