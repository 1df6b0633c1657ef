#include "platform/hash.h"

#include "core/text.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "platform/win32/system_library.h"
#include "platform/win32/utf16.h"

namespace krv {
namespace {

// BCrypt is not a KnownDLL: imported, a planted bcrypt.dll beside the executable would load
// before main. It comes from System32 at first use instead.
struct BCryptApi {
    decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
    decltype(&::BCryptCloseAlgorithmProvider) CloseAlgorithmProvider;
    decltype(&::BCryptCreateHash) CreateHash;
    decltype(&::BCryptHashData) HashData;
    decltype(&::BCryptFinishHash) FinishHash;
    decltype(&::BCryptDestroyHash) DestroyHash;
};

// nullptr when the library or one of its functions is missing.
const BCryptApi* bcrypt() {
    static const BCryptApi* api = []() -> const BCryptApi* {
        static BCryptApi a{};
        const HMODULE m = loadSystemLibrary(L"bcrypt.dll");
        const bool complete = bindProc(m, a.OpenAlgorithmProvider, "BCryptOpenAlgorithmProvider") &&
                              bindProc(m, a.CloseAlgorithmProvider, "BCryptCloseAlgorithmProvider") &&
                              bindProc(m, a.CreateHash, "BCryptCreateHash") &&
                              bindProc(m, a.HashData, "BCryptHashData") &&
                              bindProc(m, a.FinishHash, "BCryptFinishHash") &&
                              bindProc(m, a.DestroyHash, "BCryptDestroyHash");
        return complete ? &a : nullptr;
    }();
    return api;
}

struct AlgHandle {
    const BCryptApi& api;
    BCRYPT_ALG_HANDLE h = nullptr;
    ~AlgHandle() { if (h) api.CloseAlgorithmProvider(h, 0); }
};
struct HashHandle {
    const BCryptApi& api;
    BCRYPT_HASH_HANDLE h = nullptr;
    ~HashHandle() { if (h) api.DestroyHash(h); }
};
struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FileHandle() { if (h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};

}  // namespace

Error sha256File(const std::string& path, std::string& hex) {
    const BCryptApi* api = bcrypt();
    if (!api) return Error("SHA-256 indisponible");
    FileHandle f;
    f.h = CreateFileW(toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return Error("open " + path + " : impossible de lire le fichier");
    AlgHandle alg{*api};
    HashHandle hash{*api};
    if (api->OpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        api->CreateHash(alg.h, &hash.h, nullptr, 0, nullptr, 0, 0) < 0)
        return Error("SHA-256 indisponible");
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
            return Error("read " + path + " : erreur de lecture");
        if (got == 0) break;
        if (api->HashData(hash.h, buf.data(), got, 0) < 0) return Error("SHA-256 indisponible");
    }
    unsigned char md[32];
    if (api->FinishHash(hash.h, md, sizeof md, 0) < 0) return Error("SHA-256 indisponible");
    hex = hexLower(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
    return {};
}

}  // namespace krv
