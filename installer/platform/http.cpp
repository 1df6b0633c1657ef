/*
 * Words the HTTPS client's failures in French and works out, purely on text, where a redirect
 * leads. Nothing here touches the network: a client asks whether a status is a redirect, resolves
 * its Location against the current address, and turns whatever fails into an error of the network
 * kind.
 */
#include "platform/http.h"

#include <algorithm>

#include "platform/path.h"

namespace krv {

Error httpError(HttpFailure kind, const std::string& detail) {
    // This general text remains for HttpFailure::other, which assigns none of its own.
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
        case HttpFailure::timeout: what = "délai dépassé"; break;
        case HttpFailure::cut: what = "transfert interrompu avant la fin"; break;
        case HttpFailure::other: break;
    }
    if (detail.empty()) return Error(what).withKind(ErrorKind::network);
    return Error(std::string(what) + " (" + detail + ")").withKind(ErrorKind::network);
}

bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string resolveRedirect(const std::string& base, const std::string& location) {
    const size_t schemeEnd = base.find("://");
    if (location.find("://") != std::string::npos &&
        location.find("://") < location.find_first_of("/?#"))
        return location;
    const std::string scheme = schemeEnd == std::string::npos ? "" : base.substr(0, schemeEnd + 1);
    if (location.rfind("//", 0) == 0) return scheme + location;
    const size_t hostStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    // With no path after the host the search gives npos, and min turns that into the end of base.
    const size_t pathStart = std::min(base.find_first_of("/?#", hostStart), base.size());
    const std::string origin = base.substr(0, pathStart);
    if (location.rfind("/", 0) == 0) return origin + location;
    std::string path = base.substr(pathStart, base.find_first_of("?#", pathStart) - pathStart);
    if (location.empty() || location[0] == '?' || location[0] == '#') return origin + (path.empty() ? "/" : path) + location;
    path = path.substr(0, path.rfind('/') + 1) + location;
    // Dot elements of the path, cleaned as a slash path; a trailing slash is kept.
    const size_t query = path.find_first_of("?#");
    // The query and fragment are set aside before cleaning, since dots and slashes in them are not
    // path elements.
    const std::string tail = query == std::string::npos ? "" : path.substr(query);
    const std::string elements = path.substr(0, query);
    // The added "/" keeps ".." from climbing above the host; a doubled slash is merged by the
    // cleaning.
    std::string clean = cleanPath("/" + elements, PathStyle::posix);
    if (elements.size() > 1 && elements.back() == '/' && clean != "/") clean += '/';
    return origin + clean + tail;
}

}  // namespace krv
