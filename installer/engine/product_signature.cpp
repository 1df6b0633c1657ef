/*
 * Proves a downloaded archive's origin from a signature fetched beside it. checkProductSignature
 * gathers the signature and the archive's digest, then checkSignature turns any cause found by
 * fault into an untrusted refusal. Failures to reach the server or read a file are reported as
 * such, not as refusals.
 */
#include "engine/product_signature.h"

#include "platform/crypto.h"
#include "platform/fs.h"

namespace krv {
namespace {

Error refused(const std::string& cause) {
    return Error("Logiciel refusé : " + cause +
                 ". Son origine ne peut pas être prouvée : rien n'a été installé ni changé sur ce PC.")
        .withKind(ErrorKind::untrusted);
}

// What the signature fails to prove, nullptr when it proves the archive.
const char* fault(std::string_view signature, std::string_view digest, const ProductKey& key) {
    if (signature.empty()) return "sa signature est vide";
    // The exact size is settled first, so the substr offsets below stay in range: 8 bytes of
    // magic, 8 of key id and 64 of signature make 80.
    if (signature.size() != kSignatureSize || signature.substr(0, kSignatureMagic.size()) != kSignatureMagic)
        return "sa signature est illisible (pas au format attendu)";
    if (signature.substr(kSignatureMagic.size(), 8) != key.id)
        return "sa signature a été faite avec une autre clé que celle de ce programme d'installation";
    bool valid = false;
    // An error here means the check could not be carried out; a signature that does not match
    // leaves valid false instead.
    if (verifyEcdsaP256(key.point, digest, signature.substr(kSignatureMagic.size() + 8), valid))
        return "sa signature ne peut pas être vérifiée sur ce PC";
    return valid ? nullptr : "l'archive téléchargée ne correspond pas à sa signature, elle a été modifiée";
}

}  // namespace

Error checkSignature(std::string_view signature, std::string_view digest, const ProductKey& key) {
    const char* cause = fault(signature, digest, key);
    return cause ? refused(cause) : Error();
}

Error checkProductSignature(const std::string& archiveUrl, const std::string& zipPath, const std::string& sigPath,
                            const ProductKey& key, const DownloadTiming& timing) {
    // Never a piece of an earlier run's answer.
    ignore(removeFile(sigPath));
    ignore(removeFile(partialNotePath(sigPath)));
    if (Error e = download(archiveUrl + ".sig", sigPath, "Vérification du logiciel", Progress(), timing)) {
        // rfind from position 0 tests for a prefix: the server did answer, so the signature counts
        // as missing rather than the network as down.
        if (e.text.rfind(kServerAnswered, 0) == 0) return refused("sa signature est absente du serveur (" + e.text + ")");
        if (e.text == kTooLarge) return refused("sa signature est illisible (trop grande)");
        return e.within("Téléchargement de la signature du logiciel impossible");
    }
    std::string signature, digest;
    if (Error e = readFile(sigPath, signature)) return e.within("Lecture de la signature du logiciel impossible");
    // Hashes the file on disk now, so the signature is checked against the bytes at zipPath.
    if (Error e = sha256Digest(zipPath, digest)) return e.within("Lecture du logiciel téléchargé impossible");
    return checkSignature(signature, digest, key);
}

}  // namespace krv
