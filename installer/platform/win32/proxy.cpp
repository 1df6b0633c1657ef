#include "platform/proxy.h"

#include "core/product.h"
#include "platform/setup_log.h"
#include "platform/win32/utf16.h"
#include "platform/win32/winhttp_api.h"

namespace krv {
namespace {

std::string textOf(const GlobalText& t) { return t.ok() ? toUtf8(t.get()) : std::string(); }

// npm answers at once; a stuck one must not hold the installation for long.
constexpr std::chrono::seconds kNpmAnswerLimit{20};

// The user's Internet settings: a PAC script or WPAD when they ask for one (its answer for url
// wins, DIRECT included), else the named proxy; direct when nothing is set or nothing answers.
// Without a url, the named proxy alone: a script answers only for a given address.
ProxyChoice systemProxy(const std::string& url) {
    const WinHttpApi* api = winHttp();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (!api || !api->GetIEProxyConfigForCurrentUser(&ie)) return {};
    const GlobalText named{ie.lpszProxy}, bypass{ie.lpszProxyBypass}, pac{ie.lpszAutoConfigUrl};
    if (!url.empty() && (ie.fAutoDetect || pac.ok())) {
        const Internet session(api->Open(toWide(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (pac.ok()) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = pac.get();
        }
        if (ie.fAutoDetect) {
            options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        if (session.ok() && api->GetProxyForUrl(session.get(), toWide(url).c_str(), &options, &info)) {
            const GlobalText proxy{info.lpszProxy}, pass{info.lpszProxyBypass};
            if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
            return {textOf(proxy), textOf(pass)};
        }
    }
    return {textOf(named), textOf(bypass)};
}

}  // namespace

EnvVars networkEnvFor(const std::string& url) { return networkEnv(systemProxy(url)); }

EnvVars npmNetworkEnv(const RunContext& ctx, const std::string& dir, const std::string& node,
                      const std::string& npmCli) {
    const std::vector<std::string> args = {npmCli, "config", "get", "registry"};
    std::string path;
    RunResult r = runChild(ctx, dir, node, args, {}, path, {}, kNpmAnswerLimit);
    std::string registry;
    if (!r.error) registry = npmRegistryAddress(r.output);
    // The answer is an address of the user's configuration: the log keeps how npm ended, not it.
    r.output.clear();
    ctx.log.ran(path.empty() ? node : path, args, r);
    return networkEnvFor(registry);
}

}  // namespace krv
