/*
 * Turns WinHTTP proxy settings and npm's printed registry address into the forms that Node.js
 * programs read. networkEnv is where the proxy side comes together: it takes the address from
 * proxyUrl and the exceptions from noProxyList, both of which split their input with entries. The
 * functions work on the text they are given and keep no state between calls.
 */
#include "platform/proxy.h"

#include <string_view>
#include <vector>

#include "core/text.h"

namespace krv {
namespace {

// WinHTTP separates entries with semicolons or white space.
std::vector<std::string> entries(const std::string& list) {
    std::vector<std::string> out;
    std::string cur;
    // The added ";" flushes the last entry, so no extra step is needed after the loop. Runs of
    // separators give no empty entries.
    for (const char c : list + ";") {
        if (c == ';' || c == ' ' || c == '\t' || c == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

}  // namespace

std::string proxyUrl(const std::string& winhttpList) {
    std::string chosen;
    for (const std::string& e : entries(winhttpList)) {
        const size_t eq = e.find('=');
        if (eq != std::string::npos) {
            // An "https=" entry ends the search even after a bare one was chosen:
            // "c:82;https=b:81" gives b:81. Entries for other schemes are ignored, so "http=a:80"
            // alone gives "".
            if (equalFold(e.substr(0, eq), "https")) {
                chosen = e.substr(eq + 1);
                break;
            }
        } else if (chosen.empty()) {
            chosen = e;
        }
    }
    if (chosen.empty()) return {};
    // This scheme says how to talk to the proxy itself, not which traffic goes through it.
    if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
    return chosen;
}

std::string noProxyList(const std::string& bypass) {
    std::string out;
    for (std::string e : entries(bypass)) {
        // The star goes before the wildcard test below, which would otherwise drop the entry;
        // "10.*" still holds a star there and is left out.
        if (e.rfind("*.", 0) == 0) e.erase(0, 1);
        // npm matches whole name segments from the right; any other wildcard has no equivalent.
        if (e.find_first_of("*<>") != std::string::npos) continue;
        if (!out.empty()) out += ',';
        out += e;
    }
    return out;
}

std::string npmRegistryAddress(std::string_view printed) {
    std::string_view found;
    size_t schemeEnd = 0, hostAt = 0;
    for (size_t end = 0; !printed.empty(); printed.remove_prefix(end + 1 > printed.size() ? printed.size() : end + 1)) {
        end = printed.find('\n');
        std::string_view line = printed.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const size_t start = line.substr(0, 8) == "https://" ? 8 : line.substr(0, 7) == "http://" ? 7 : 0;
        // One address, nothing around it: no blank, control character or quote.
        bool plain = start > 0;
        for (const char c : line) plain = plain && static_cast<unsigned char>(c) > ' ' && c != 0x7F && c != '"' && c != '\'';
        const std::string_view authority = line.substr(start, line.find_first_of("/?#", start) - start);
        const size_t host = start + authority.rfind('@') + 1;
        if (!plain || host >= start + authority.size() || line[host] == ':') continue;
        found = line;
        schemeEnd = start;
        hostAt = host;
    }
    // The scheme, then the rest from the host on: credentials before it are left out.
    return std::string(found.substr(0, schemeEnd)).append(found.substr(hostAt));
}

std::string proxyHostPort(const std::string& url) {
    std::string_view s(url);
    if (const size_t scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
    // The path is cut before the search for '@', so an '@' in the path is not taken for the end of
    // credentials.
    s = s.substr(0, s.find('/'));
    if (const size_t at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    return std::string(s);
}

EnvVars networkEnv(const ProxyChoice& choice) {
    EnvVars env;
    if (const std::string proxy = proxyUrl(choice.proxy); !proxy.empty()) {
        env.emplace_back("HTTPS_PROXY", proxy);
        env.emplace_back("HTTP_PROXY", proxy);
        // NO_PROXY is set only beside a proxy, and left out when no bypass entry can be expressed.
        if (const std::string no = noProxyList(choice.bypass); !no.empty()) env.emplace_back("NO_PROXY", no);
    }
    env.emplace_back("NODE_USE_SYSTEM_CA", "1");
    return env;
}

}  // namespace krv
