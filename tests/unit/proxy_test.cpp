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
TEST(NetworkEnv, LinuxAddsNothing) { EXPECT_TRUE(networkEnvFor("https://registry.npmjs.org/").empty()); }
#endif

}  // namespace
}  // namespace krv
