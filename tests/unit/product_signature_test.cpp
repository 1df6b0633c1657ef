#include <gtest/gtest.h>

#include "core/exit_status.h"
#include "engine/product_signature.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "test_support.h"

using namespace krv;

namespace {

std::string bytes(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Two throwaway P-256 key pairs (their private halves were never kept) and what each signed with
// OpenSSL: the SHA-256 of "archive de test\n". Both builds must read them alike.
const std::string kPointA = bytes(
    "bddeba29943b193276a8988e6dba04469dd0d8b09950f121f5e5c8df762d1995c8cc3341cfae7c301b0d2871dbfc69dec8df5d0709c6792d67af7883a9148c30");
const std::string kIdA = bytes("9a3390b162682e6d");
const std::string kSigA = bytes(
    "ff462f4991530c9c2050edfdd8f57781933a7f231018845c46366cb95ef6adc14101a1138d77be1367bf715648d7c5c1716eeadc28600fe227169941eeea2aa3");
const std::string kIdB = bytes("0d2ea41cde5e8a7c");
const std::string kSigB = bytes(
    "c873bf03b950e578fde0d3810591a1efc1d3aafd1e79b2d47ed594d10257ec264c8d5bdd68543c21cf3ff09c74a566a17c9cd7dc7fdeee71d225d120173c144e");
const std::string kDigest = bytes("77e0bdafeb934aa6a2c0ce9041d334e16ea4f4455e8459c6e61914ae0e685a09");

std::string file(const std::string& id, const std::string& rs) { return std::string(kSignatureMagic) + id + rs; }
std::string flipped(std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
}

}  // namespace

TEST(ProductSignature, OnlyTheKeysOwnSignatureOfTheSameArchivePasses) {
    const ProductKey key{kIdA, kPointA};
    const std::string good = file(kIdA, kSigA);
    const struct {
        const char* name;
        std::string signature, digest;
        const char* error;  // nullptr: proven
    } cases[] = {
        {"signed by the key", good, kDigest, nullptr},
        {"archive changed by one bit", good, flipped(kDigest, 31), "ne correspond pas à sa signature"},
        {"r changed", flipped(good, 20), kDigest, "ne correspond pas à sa signature"},
        {"s changed", flipped(good, 79), kDigest, "ne correspond pas à sa signature"},
        {"r and s zero", file(kIdA, std::string(64, '\0')), kDigest, "ne correspond pas à sa signature"},
        {"r and s all ones", file(kIdA, std::string(64, '\xff')), kDigest, "ne correspond pas à sa signature"},
        {"another key's signature", file(kIdB, kSigB), kDigest, "avec une autre clé"},
        // Naming our key does not make another key's signature ours.
        {"another key's signature under our id", file(kIdA, kSigB), kDigest, "ne correspond pas à sa signature"},
        {"empty", "", kDigest, "sa signature est vide"},
        {"cut short", good.substr(0, 79), kDigest, "illisible (pas au format attendu)"},
        {"one byte more", good + "x", kDigest, "illisible (pas au format attendu)"},
        {"another format", flipped(good, 0), kDigest, "illisible (pas au format attendu)"},
        {"text of the right size", std::string(80, 'A'), kDigest, "illisible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Error e = checkSignature(c.signature, c.digest, key);
        if (!c.error) {
            EXPECT_TRUE(test::succeeded(e));
            continue;
        }
        ASSERT_TRUE(test::failed(e));
        EXPECT_NE(e.text.find(c.error), std::string::npos) << e.text;
        EXPECT_EQ(e.text.rfind("Logiciel refusé : ", 0), 0u) << e.text;
        EXPECT_EQ(exitStatusFor(e), 9);
    }
}

TEST(ProductSignature, AKeyThatIsNoPointOfTheCurveProvesNothing) {
    std::string offCurve = kPointA;
    offCurve[63] = static_cast<char>(offCurve[63] ^ 0x01);
    // The system may refuse the key itself or only find that nothing verifies: never valid.
    bool valid = true;
    ignore(verifyEcdsaP256(offCurve, kDigest, kSigA, valid));
    EXPECT_FALSE(valid);
    const Error e = checkSignature(file(kIdA, kSigA), kDigest, ProductKey{kIdA, offCurve});
    EXPECT_TRUE(test::failed(e));
    EXPECT_EQ(exitStatusFor(e), 9);
}

TEST(Sha256Digest, RawBytesOfTheFile) {
    test::TempDir t;
    const std::string path = t / "archive";
    ASSERT_TRUE(test::succeeded(writeFile(path, "archive de test\n", 0644)));
    std::string digest, hex;
    ASSERT_TRUE(test::succeeded(sha256Digest(path, digest)));
    EXPECT_EQ(digest, kDigest);
    ASSERT_TRUE(test::succeeded(sha256File(path, hex)));
    EXPECT_EQ(hex, "77e0bdafeb934aa6a2c0ce9041d334e16ea4f4455e8459c6e61914ae0e685a09");
}
