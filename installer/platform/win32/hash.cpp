#include "platform/hash.h"

#include "core/text.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "platform/win32/utf16.h"

namespace krv {
namespace {

struct AlgHandle {
    BCRYPT_ALG_HANDLE h = nullptr;
    ~AlgHandle() { if (h) BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashHandle {
    BCRYPT_HASH_HANDLE h = nullptr;
    ~HashHandle() { if (h) BCryptDestroyHash(h); }
};
struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FileHandle() { if (h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};

}  // namespace

Error sha256File(const std::string& path, std::string& hex) {
    FileHandle f;
    f.h = CreateFileW(toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return Error("open " + path + " : impossible de lire le fichier");
    AlgHandle alg;
    HashHandle hash;
    if (BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptCreateHash(alg.h, &hash.h, nullptr, 0, nullptr, 0, 0) < 0)
        return Error("SHA-256 indisponible");
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
            return Error("read " + path + " : erreur de lecture");
        if (got == 0) break;
        if (BCryptHashData(hash.h, buf.data(), got, 0) < 0) return Error("SHA-256 indisponible");
    }
    unsigned char md[32];
    if (BCryptFinishHash(hash.h, md, sizeof md, 0) < 0) return Error("SHA-256 indisponible");
    hex = hexLower(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
    return {};
}

}  // namespace krv
