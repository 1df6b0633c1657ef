#include "platform/hash.h"

#include "core/text.h"
#include "platform/fs.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace krv {

Error sha256File(const std::string& path, std::string& hex) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return fileError(FileOp::openFile, path, std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error("SHA-256 indisponible");
    static thread_local unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        if (EVP_DigestUpdate(ctx.get(), buf, n) != 1) return Error("SHA-256 indisponible");
    if (std::ferror(f.get())) return fileError(FileOp::readFile, path, std::strerror(errno));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return Error("SHA-256 indisponible");
    hex = hexLower(std::string_view(reinterpret_cast<const char*>(md), len));
    return {};
}

}  // namespace krv
