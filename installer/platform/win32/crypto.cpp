/*
 * Computes the SHA-256 of a file and checks ECDSA P-256 signatures with Windows' BCrypt. Both
 * functions first get a table of entry points from bcrypt, which loads the library on the first
 * call and keeps the outcome for the life of the process. The handle types close through that same
 * table, so a handle may be opened only after bcrypt has returned one. sha256Digest yields 32 raw
 * bytes, the form of digest that verifyEcdsaP256 accepts.
 */
#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/infile.h"
#include "platform/win32/handle.h"
#include "platform/win32/system_library.h"

namespace krv {
namespace {

// BCrypt is not a KnownDLL: imported, a planted bcrypt.dll beside the executable would load
// before main. It comes from System32 at first use instead.
struct BCryptApi {
    // decltype takes just the type from the Windows header; naming the function there does not
    // call it or make the program import it.
    decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider;
    decltype(&::BCryptCloseAlgorithmProvider) CloseAlgorithmProvider;
    decltype(&::BCryptCreateHash) CreateHash;
    decltype(&::BCryptHashData) HashData;
    decltype(&::BCryptFinishHash) FinishHash;
    decltype(&::BCryptDestroyHash) DestroyHash;
    decltype(&::BCryptImportKeyPair) ImportKeyPair;
    decltype(&::BCryptVerifySignature) VerifySignature;
    decltype(&::BCryptDestroyKey) DestroyKey;
};

// nullptr when the library or one of its functions is missing.
const BCryptApi* bcrypt() {
    // Runs once, even when several threads arrive together. A failure is kept as well: later calls
    // return nullptr without trying again.
    static const BCryptApi* api = []() -> const BCryptApi* {
        static BCryptApi a{};
        const HMODULE m = loadSystemLibrary(L"bcrypt.dll");
        // A single missing function makes the whole table count as absent, so callers test one
        // pointer and not each entry.
        const bool complete = bindProc(m, a.OpenAlgorithmProvider, "BCryptOpenAlgorithmProvider") &&
                              bindProc(m, a.CloseAlgorithmProvider, "BCryptCloseAlgorithmProvider") &&
                              bindProc(m, a.CreateHash, "BCryptCreateHash") &&
                              bindProc(m, a.HashData, "BCryptHashData") &&
                              bindProc(m, a.FinishHash, "BCryptFinishHash") &&
                              bindProc(m, a.DestroyHash, "BCryptDestroyHash") &&
                              bindProc(m, a.ImportKeyPair, "BCryptImportKeyPair") &&
                              bindProc(m, a.VerifySignature, "BCryptVerifySignature") &&
                              bindProc(m, a.DestroyKey, "BCryptDestroyKey");
        return complete ? &a : nullptr;
    }();
    return api;
}

// Handles exist only once the library is there.
void closeAlgorithm(BCRYPT_ALG_HANDLE h) { bcrypt()->CloseAlgorithmProvider(h, 0); }
void destroyHash(BCRYPT_HASH_HANDLE h) { bcrypt()->DestroyHash(h); }
void destroyKey(BCRYPT_KEY_HANDLE h) { bcrypt()->DestroyKey(h); }
using Algorithm = UniqueHandle<NullIsNone<BCRYPT_ALG_HANDLE, &closeAlgorithm>>;
using Hash = UniqueHandle<NullIsNone<BCRYPT_HASH_HANDLE, &destroyHash>>;
using Key = UniqueHandle<NullIsNone<BCRYPT_KEY_HANDLE, &destroyKey>>;

// BCrypt takes even its inputs as non-const pointers, hence the cast. The length is not carried
// along and must be passed separately; sha256Digest also uses this to let FinishHash write into
// its own buffer.
PUCHAR bytes(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

}  // namespace

Error sha256Digest(const std::string& path, std::string& digest) {
    const BCryptApi* api = bcrypt();
    if (!api) return Error("SHA-256 indisponible");
    InFile f;
    if (Error e = f.open(path)) return e;
    // Locals are destroyed in reverse order, so the hash goes before the algorithm it was created
    // from; keep alg declared first.
    Algorithm alg;
    Hash hash;
    // BCrypt returns an NTSTATUS, where a negative value means failure.
    if (api->OpenAlgorithmProvider(alg.out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        api->CreateHash(alg.get(), hash.out(), nullptr, 0, nullptr, 0, 0) < 0)
        return Error("SHA-256 indisponible");
    if (Error e = f.readBlocks([&](const char* data, size_t n) {
            return api->HashData(hash.get(), bytes({data, n}), static_cast<ULONG>(n), 0) < 0
                       ? Error("SHA-256 indisponible")
                       : Error();
        }))
        return e;
    // The string must have its full size before FinishHash writes into it. Until the whole file
    // has been read, digest keeps what the caller had in it.
    digest.assign(32, '\0');
    if (api->FinishHash(hash.get(), bytes(digest), 32, 0) < 0) return Error("SHA-256 indisponible");
    return {};
}

Error verifyEcdsaP256(std::string_view point, std::string_view digest, std::string_view signature, bool& valid) {
    // Set first, so that each error return below leaves it false. An error means the check could
    // not be made; a signature that does not match returns no error and valid false.
    valid = false;
    const BCryptApi* api = bcrypt();
    Algorithm alg;
    if (!api || api->OpenAlgorithmProvider(alg.out(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0)
        return Error("ECDSA indisponible");
    // The calls below pass fixed lengths, so the sizes must be settled here. point is x then y
    // without a leading format byte, and signature is r then s, 32 bytes each.
    if (point.size() != 64 || digest.size() != 32 || signature.size() != 64) return Error("clé ou signature mal formée");
    // The public blob: its header, then x and y.
    struct {
        // The 32 is the length of one coordinate. The header is two 32-bit fields, so xy follows
        // without padding and sizeof blob is 8 + 64 = 72.
        BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
        char xy[64];
    } blob;
    point.copy(blob.xy, 64);
    // Declared after alg so that the key is destroyed before its provider is closed.
    Key key;
    if (api->ImportKeyPair(alg.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.out(), reinterpret_cast<PUCHAR>(&blob),
                           sizeof blob, 0) < 0)
        return Error("clé publique invalide");
    // Any refusal counts as no match: a zero r or s is refused as a bad parameter, not as a bad signature.
    valid = api->VerifySignature(key.get(), nullptr, bytes(digest), 32, bytes(signature), 64, 0) >= 0;
    return {};
}

}  // namespace krv
