#include "platform/hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "core/text.h"
#include "platform/fs.h"
#include "platform/win32/handle.h"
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

// Handles exist only once the library is there.
void closeAlgorithm(BCRYPT_ALG_HANDLE h) { bcrypt()->CloseAlgorithmProvider(h, 0); }
void destroyHash(BCRYPT_HASH_HANDLE h) { bcrypt()->DestroyHash(h); }
using Algorithm = UniqueHandle<NullIsNone<BCRYPT_ALG_HANDLE, &closeAlgorithm>>;
using Hash = UniqueHandle<NullIsNone<BCRYPT_HASH_HANDLE, &destroyHash>>;

}  // namespace

Error sha256File(const std::string& path, std::string& hex) {
    const BCryptApi* api = bcrypt();
    if (!api) return Error("SHA-256 indisponible");
    Handle f(CreateFileW(toWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!f.ok()) return fileError(FileOp::openFile, path, systemErrorText(GetLastError()));
    Algorithm alg;
    Hash hash;
    if (api->OpenAlgorithmProvider(alg.out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        api->CreateHash(alg.get(), hash.out(), nullptr, 0, nullptr, 0, 0) < 0)
        return Error("SHA-256 indisponible");
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
            return fileError(FileOp::readFile, path, systemErrorText(GetLastError()));
        if (got == 0) break;
        if (api->HashData(hash.get(), buf.data(), got, 0) < 0) return Error("SHA-256 indisponible");
    }
    unsigned char md[32];
    if (api->FinishHash(hash.get(), md, sizeof md, 0) < 0) return Error("SHA-256 indisponible");
    hex = hexLower(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
    return {};
}

}  // namespace krv
