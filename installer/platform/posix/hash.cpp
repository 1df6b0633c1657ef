/*
 * Computes a file's SHA-256 as lower-case hexadecimal text, feeding the contents to OpenSSL in
 * blocks as InFile reads them.
 */
#include "platform/hash.h"

#include <openssl/evp.h>

#include <memory>

#include "core/text.h"
#include "platform/infile.h"

namespace krv {

Error sha256File(const std::string& path, std::string& hex) {
    InFile f;
    if (Error e = f.open(path)) return e;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error("SHA-256 indisponible");
    if (Error e = f.readBlocks([&](const char* data, size_t n) {
            return EVP_DigestUpdate(ctx.get(), data, n) == 1 ? Error() : Error("SHA-256 indisponible");
        }))
        return e;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return Error("SHA-256 indisponible");
    // Two characters for each byte: the 32 bytes of a SHA-256 give 64. Every failure returns
    // before this line and leaves hex unchanged.
    hex = hexLower(std::string_view(reinterpret_cast<const char*>(md), len));
    return {};
}

}  // namespace krv
