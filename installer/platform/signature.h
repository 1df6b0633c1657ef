#pragma once
#include <string>

#include "core/error.h"

namespace krv {

// Checks, before a downloaded program is run, that the file at path carries a valid Authenticode
// signature chaining to a root the machine trusts, and that the signer (the common name of the
// signing certificate's subject) is exactly signer. A revoked certificate is refused; when
// revocation cannot be checked at all (no network to the revocation servers) the signature still
// counts. On refusal the error is a French cause, e.g. "le fichier téléchargé n'est pas signé".
// Where Authenticode does not exist (Linux) every file is refused.
Error checkSignature(const std::string& path, const std::string& signer);

}  // namespace krv
