#include "platform/http.h"

namespace krv {

Error httpError(HttpFailure kind, const std::string& detail) {
    const char* what = "échec de la requête HTTPS";
    switch (kind) {
        case HttpFailure::badAddress: what = "adresse invalide"; break;
        case HttpFailure::notHttps: what = "seule une adresse https:// est acceptée"; break;
        case HttpFailure::resolve: what = "nom du serveur introuvable"; break;
        case HttpFailure::connect: what = "connexion au serveur impossible"; break;
        case HttpFailure::certificate: what = "certificat du serveur refusé"; break;
        case HttpFailure::tls: what = "échec de la connexion sécurisée"; break;
        case HttpFailure::redirects: what = "trop de redirections"; break;
        case HttpFailure::insecureRedirect: what = "redirection vers une adresse non sécurisée refusée"; break;
        case HttpFailure::redirectRefused: what = "redirection refusée (plus de 10, ou vers une adresse non sécurisée)"; break;
        case HttpFailure::timeout: what = "délai dépassé"; break;
        case HttpFailure::cut: what = "transfert interrompu avant la fin"; break;
        case HttpFailure::other: break;
    }
    if (detail.empty()) return Error(what);
    return Error(std::string(what) + " (" + detail + ")");
}

}  // namespace krv
