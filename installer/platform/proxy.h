#pragma once
#include <string>
#include <string_view>

#include "platform/process.h"

namespace krv {

// The proxy the system's settings choose for one address, in WinHTTP's words.
struct ProxyChoice {
    std::string proxy;   // "host:port", "https=host:port;http=…" or a list of them; "" when direct
    std::string bypass;  // "*.corp.example;<local>;…"; "" when none
};

// What a program started from here that goes to url by itself needs to reach it the way this
// program does. Windows: networkEnv of the proxy WinHTTP chooses for url from the user's settings
// (named proxy, PAC script, WPAD); for an empty url, the named proxy the settings give https
// addresses in general. Linux: nothing, the environment is passed on as it is.
EnvVars networkEnvFor(const std::string& url);

// networkEnvFor the registry npm (npmCli, run by node) will use for a component in dir, as npm
// itself answers within a few seconds; for https in general when it cannot say. Linux: nothing.
EnvVars npmNetworkEnv(const RunContext& ctx, const std::string& dir, const std::string& node,
                      const std::string& npmCli);

// The registry address in what `npm config get registry` printed: its last line that is a plain
// http or https address, without the credentials an address may carry; "" when there is none.
// npm's output is the user's configuration: it names an address and nothing else.
std::string npmRegistryAddress(std::string_view printed);

// HTTPS_PROXY and HTTP_PROXY (proxyUrl of the choice), NO_PROXY (noProxyList of its bypass) when
// a proxy was chosen, and always NODE_USE_SYSTEM_CA=1: Node.js then trusts the system's
// certificate store too, where a company's inspecting root is put.
EnvVars networkEnv(const ProxyChoice& choice);

// "http://host:port" of the list's entry for https traffic (its "https=" entry, else its first
// entry without a scheme); "" when there is none.
std::string proxyUrl(const std::string& winhttpList);
// The bypass list as NO_PROXY, comma-separated: "*.a.b" becomes ".a.b"; "<local>" and other
// wildcards, which npm cannot express, are left out.
std::string noProxyList(const std::string& bypass);
// host:port of a proxy address, without scheme or credentials: what the log may show.
std::string proxyHostPort(const std::string& url);

}  // namespace krv
