#include "platform/signature.h"

namespace krv {

// There is no Authenticode here, and the only file checked is a Windows program this system
// cannot run anyway: refusing is the honest answer.
Error checkSignature(const std::string&, const std::string&) {
    return Error("la signature d'un programme Windows ne peut pas être vérifiée sur ce système");
}

}  // namespace krv
