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
            if (equalFold(e.substr(0, eq), "https")) {
                chosen = e.substr(eq + 1);
                break;
            }
        } else if (chosen.empty()) {
            chosen = e;
        }
    }
    if (chosen.empty()) return {};
    if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
    return chosen;
}

std::string noProxyList(const std::string& bypass) {
    std::string out;
    for (std::string e : entries(bypass)) {
        if (e.rfind("*.", 0) == 0) e.erase(0, 1);
        // npm matches whole name segments from the right; any other wildcard has no equivalent.
        if (e.find_first_of("*<>") != std::string::npos) continue;
        if (!out.empty()) out += ',';
        out += e;
    }
    return out;
}

std::string npmRegistryAddress(std::string_view printed) {
    std::string found;
    for (std::string_view line : splitLines(printed)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t scheme = line.find("://");
        if (scheme == std::string_view::npos ||
            !(equalFold(line.substr(0, scheme), "https") || equalFold(line.substr(0, scheme), "http")))
            continue;
        // One address, nothing around it: no blank, control character or quote.
        bool plain = true;
        for (const char c : line) plain = plain && static_cast<unsigned char>(c) > ' ' && c != 0x7F && c != '"' && c != '\'';
        std::string_view authority = line.substr(scheme + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        const std::string_view host = authority.substr(authority.rfind('@') + 1);
        if (!plain || host.empty() || host.front() == ':') continue;
        found.assign(line.substr(0, scheme + 3)).append(host).append(line.substr(scheme + 3 + authority.size()));
    }
    return found;
}

std::string proxyHostPort(const std::string& url) {
    std::string_view s(url);
    if (const size_t scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
    s = s.substr(0, s.find('/'));
    if (const size_t at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    return std::string(s);
}

EnvVars networkEnv(const ProxyChoice& choice) {
    EnvVars env;
    if (const std::string proxy = proxyUrl(choice.proxy); !proxy.empty()) {
        env.emplace_back("HTTPS_PROXY", proxy);
        env.emplace_back("HTTP_PROXY", proxy);
        if (const std::string no = noProxyList(choice.bypass); !no.empty()) env.emplace_back("NO_PROXY", no);
    }
    env.emplace_back("NODE_USE_SYSTEM_CA", "1");
    return env;
}

}  // namespace krv
