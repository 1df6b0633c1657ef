#include "platform/proxy.h"

#include <gtest/gtest.h>

namespace krv {
namespace {

TEST(ProxyUrl, EntryForHttpsTraffic) {
    const struct {
        const char *list, *want;
    } cases[] = {
        {"proxy.corp:8080", "http://proxy.corp:8080"},
        {"http=a:80;https=b:443", "http://b:443"},
        {"HTTPS=b:3128 http=a:80", "http://b:3128"},
        {"http=a:80;c:8080", "http://c:8080"},
        // Only an http entry: https traffic goes direct.
        {"http=a:80", ""},
        {"socks=s:1080", ""},
        {"p1:80; p2:80", "http://p1:80"},
        {"http://p:8080", "http://p:8080"},
        {"", ""},
        {" ; ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(proxyUrl(c.list), c.want);
    }
}

TEST(NoProxyList, WhatNpmCanMatch) {
    const struct {
        const char *bypass, *want;
    } cases[] = {
        {"*.corp.example;<local>", ".corp.example"},
        {"intranet; build.corp ,*.lan", "intranet,build.corp,.lan"},
        {"10.*;192.168.*.*;*", ""},
        {"127.0.0.1", "127.0.0.1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bypass);
        EXPECT_EQ(noProxyList(c.bypass), c.want);
    }
}

TEST(ProxyHostPort, NeverTheCredentials) {
    const struct {
        const char *url, *want;
    } cases[] = {
        {"http://proxy.corp:8080", "proxy.corp:8080"},
        {"http://jean:s3cr%40t@proxy.corp:8080", "proxy.corp:8080"},
        {"http://a@b:c@proxy:3128/", "proxy:3128"},
        {"proxy:80", "proxy:80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(proxyHostPort(c.url), c.want);
    }
}

TEST(NpmRegistryAddress, TheAddressNpmPrintedAndNothingElse) {
    const struct {
        const char *name, *printed, *want;
    } cases[] = {
        {"one line", "https://npm.corp.example/\n", "https://npm.corp.example/"},
        {"Windows line end", "https://npm.corp.example/api/npm/\r\n", "https://npm.corp.example/api/npm/"},
        {"plain http and a port", "http://127.0.0.1:4873/\n", "http://127.0.0.1:4873/"},
        {"npm's warnings first", "npm warn config registry: deprecated\nhttps://npm.corp.example/\n",
         "https://npm.corp.example/"},
        {"the last address wins", "https://a.example/\nhttps://b.example/\n", "https://b.example/"},
        {"credentials left out", "https://jean:s3cr%40t@npm.corp.example:8443/npm/\n", "https://npm.corp.example:8443/npm/"},
        {"nothing", "", ""},
        {"no value", "undefined\n", ""},
        {"another scheme", "file:///C:/registry\n", ""},
        {"no host", "https:///npm/\n", ""},
        {"only credentials and a port", "https://u:p@:8443/\n", ""},
        {"more than an address", "https://npm.corp.example/ & calc.exe\n", ""},
        {"a quote", "https://npm.corp.example/\"x\n", ""},
        {"a control character", "https://npm.corp.example/\x1b[31m\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(npmRegistryAddress(c.printed), c.want);
    }
}

TEST(NetworkEnv, ProxyVariablesOnlyWhenAProxyWasChosen) {
    EXPECT_EQ(networkEnv({"https=p:8080", "*.corp;<local>"}),
              (EnvVars{{"HTTPS_PROXY", "http://p:8080"}, {"HTTP_PROXY", "http://p:8080"}, {"NO_PROXY", ".corp"},
                       {"NODE_USE_SYSTEM_CA", "1"}}));
    EXPECT_EQ(networkEnv({"p:8080", "<local>"}),
              (EnvVars{{"HTTPS_PROXY", "http://p:8080"}, {"HTTP_PROXY", "http://p:8080"}, {"NODE_USE_SYSTEM_CA", "1"}}));
    EXPECT_EQ(networkEnv({"", "*.corp"}), (EnvVars{{"NODE_USE_SYSTEM_CA", "1"}}));
}

#ifndef _WIN32
// The Linux build hands npm the environment it has, nothing more.
TEST(NetworkEnv, LinuxAddsNothing) { EXPECT_TRUE(networkEnvFor("https://npm.corp.example/").empty()); }
#endif

}  // namespace
}  // namespace krv
