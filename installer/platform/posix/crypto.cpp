/*
 * Computes the raw SHA-256 of a file and checks P-256 signatures, both through OpenSSL's EVP
 * interface. verifyEcdsaP256 takes the key, the digest and the signature as bare fixed-size bytes
 * and wraps the key and signature in the DER forms OpenSSL reads. An Error means the check could
 * not be made; a signature that does not match gives no Error but valid == false, so callers need
 * to look at both.
 */
#include "platform/crypto.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/infile.h"

namespace krv {
namespace {

// Free is a template argument, so the deleter holds no state and Owned needs only the pointer to
// be constructed.
template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

// The DER of a P-256 public key (SubjectPublicKeyInfo) up to its uncompressed point's x and y.
constexpr unsigned char kP256KeyPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                            0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

// OPENSSL_free is a macro and cannot be a template argument itself.
void freeOpenssl(unsigned char* p) { OPENSSL_free(p); }

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Error sha256Digest(const std::string& path, std::string& digest) {
    InFile f;
    if (Error e = f.open(path)) return e;
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error("SHA-256 indisponible");
    if (Error e = f.readBlocks([&](const char* data, size_t n) {
            return EVP_DigestUpdate(ctx.get(), data, n) == 1 ? Error() : Error("SHA-256 indisponible");
        }))
        return e;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return Error("SHA-256 indisponible");
    // The length is passed because a digest may contain zero bytes. On failure digest keeps its
    // old value.
    digest.assign(reinterpret_cast<const char*>(md), len);
    return {};
}

Error verifyEcdsaP256(std::string_view point, std::string_view digest, std::string_view signature, bool& valid) {
    valid = false;
    // The point is x then y without the leading format byte, which kP256KeyPrefix already ends
    // with; the signature is r then s, 32 bytes each, big-endian.
    if (point.size() != 64 || digest.size() != 32 || signature.size() != 64) return Error("clé ou signature mal formée");
    std::string der(reinterpret_cast<const char*>(kP256KeyPrefix), sizeof kP256KeyPrefix);
    der.append(point);
    // d2i_PUBKEY advances the pointer it is given, hence a separate variable.
    const unsigned char* p = bytes(der);
    Owned<EVP_PKEY, EVP_PKEY_free> key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    if (!key) return Error("clé publique invalide");
    // OpenSSL reads the signature as DER.
    Owned<ECDSA_SIG, ECDSA_SIG_free> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(bytes(signature), 32, nullptr);
    BIGNUM* s = BN_bin2bn(bytes(signature) + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds. On every failure here they are
    // still ours to free, and BN_free accepts null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return Error("vérification de signature impossible");
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer. Its size varies with r and s: when
    // both have their top bit set, each takes 2 + 33 bytes, and the whole is 72.
    unsigned char* encoded = nullptr;
    const int encodedSize = i2d_ECDSA_SIG(sig.get(), &encoded);
    if (encodedSize <= 0) return Error("vérification de signature impossible");
    Owned<unsigned char, freeOpenssl> encodedOwner(encoded);
    Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return Error("vérification de signature impossible");
    // 1 valid, 0 not; below 0 a malformed signature (a zero r or s), which is as good as not valid.
    valid = EVP_PKEY_verify(ctx.get(), encoded, static_cast<size_t>(encodedSize), bytes(digest), digest.size()) == 1;
    return {};
}

}  // namespace krv
