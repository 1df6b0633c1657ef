#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "core/pause.h"
#include "core/product_key.h"

namespace krv {

// The whole time one download may take: connection, redirects and the entire body.
inline constexpr std::chrono::milliseconds kDownloadTimeLimit = std::chrono::minutes(30);

// Where the portable Node.js comes from: the distribution site, the version and the
// SHA-256 its archive must have (it is code we are about to run).
struct NodeSource {
    std::string distBase;  // "https://host", no trailing slash
    std::string version;   // "v22.20.0"
    std::string zipSha256;
};

// Everything an installation takes from outside: setupSettings in the program; tests build
// their own.
struct InstallSettings {
    std::string defaultServerHost;  // when serveur.env names no server
    std::string serverEnvDir;       // the folder whose serveur.env may name the server
    NodeSource node;
    ProductKey productKey;  // none: the archive's origin is not checked
    std::chrono::milliseconds downloadTimeLimit = kDownloadTimeLimit;
    Pause pause = sleepFor;  // the commit's wait between two tries of a held file
    // Room kept on the install volume beyond the new files: npm's node_modules and a portable Node.js.
    int64_t spareBytes = int64_t{300} << 20;
};

// The build's settings (default server, Node.js source, product key, limits). Defined with the
// install sequence, apart from the window's code: what installs without a window loads no window
// library.
InstallSettings setupSettings();

}  // namespace krv
