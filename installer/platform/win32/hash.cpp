/*
 * Computes the SHA-256 of a file with the system's BCrypt functions, bound at run time, and
 * returns it as lower-case hex. bcrypt() fills one table of function pointers for the whole
 * process, and the handle closers use that same table. sha256File therefore obtains the table
 * before it creates a handle, then feeds the file to the hash block by block.
 */
#include "platform/hash.h"

#include <windows.h>
#include <bcrypt.h>

#include "core/text.h"
#include "platform/infile.h"
#include "platform/win32/handle.h"
#include "platform/win32/system_library.h"

namespace krv {
namespace {

// BCrypt is not a KnownDLL: imported, a planted bcrypt.dll beside the executable would load
// before main. It comes from System32 at first use instead.
struct BCryptApi {
    // decltype takes the exact signature from the SDK header without calling or importing the
    // function.
    decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
    decltype(&::BCryptCloseAlgorithmProvider) CloseAlgorithmProvider;
    decltype(&::BCryptCreateHash) CreateHash;
    decltype(&::BCryptHashData) HashData;
    decltype(&::BCryptFinishHash) FinishHash;
    decltype(&::BCryptDestroyHash) DestroyHash;
};

// nullptr when the library or one of its functions is missing.
const BCryptApi* bcrypt() {
    // Runs once, even with several threads. A failure is kept as well: later calls get nullptr
    // without a new attempt.
    static const BCryptApi* api = []() -> const BCryptApi* {
        static BCryptApi a{};
        const HMODULE m = loadSystemLibrary(L"bcrypt.dll");
        // Binding stops at the first missing function, and a partly filled table is not handed
        // out.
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
    InFile f;
    if (Error e = f.open(path)) return e;
    // Declared before hash so that it is destroyed after it: the hash goes first, then its
    // provider.
    Algorithm alg;
    Hash hash;
    // BCrypt returns an NTSTATUS, where negative values are failures.
    if (api->OpenAlgorithmProvider(alg.out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        api->CreateHash(alg.get(), hash.out(), nullptr, 0, nullptr, 0, 0) < 0)
        return Error("SHA-256 indisponible");
    if (Error e = f.readBlocks([&](const char* data, size_t n) {
            const auto bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data));
            return api->HashData(hash.get(), bytes, static_cast<ULONG>(n), 0) < 0 ? Error("SHA-256 indisponible") : Error();
        }))
        return e;
    // 256 bits are 32 bytes, which become 64 hex digits. hex is assigned only after the last step
    // succeeded.
    unsigned char md[32];
    if (api->FinishHash(hash.get(), md, sizeof md, 0) < 0) return Error("SHA-256 indisponible");
    hex = hexLower(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
    return {};
}

}  // namespace krv
