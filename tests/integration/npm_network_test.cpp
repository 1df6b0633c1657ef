// npm on a company network (tests/scenarios/npm_network.sh): the only proxy is in the user's
// Internet settings and the registry's root is known to the system's store alone. The second
// test runs with a proxy script in those settings that sends one registry's address through
// another proxy.
#include <gtest/gtest.h>

#include "core/text.h"
#include "engine/install.h"
#include "engine/node.h"
#include "platform/process.h"
#include "platform/proxy.h"
#include "install_fixture.h"

using namespace krv;

namespace {

// A component that takes its one dependency from the loopback registry; npm gives up at the
// first failure instead of retrying for a minute.
void registryComponent(const std::string& c, const std::string& registry) {
    ASSERT_TRUE(test::succeeded(makeDirs(c)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({c, "package.json"}),
                                          "{\"name\":\"krv-server\",\"version\":\"1.0.0\","
                                          "\"dependencies\":{\"krv-tiny\":\"1.0.0\"}}",
                                          0644)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({c, ".npmrc"}), "registry=" + registry + "/\nfetch-retries=0\n", 0644)));
}

std::vector<std::string_view> tunnels(const std::string& log, std::string& text) {
    EXPECT_TRUE(test::succeeded(readFile(log, text)));
    std::vector<std::string_view> lines;
    for (std::string_view l : splitLines(text))
        if (!l.empty()) lines.push_back(l);
    return lines;
}

}  // namespace

TEST(NpmNetwork, StageGoesThroughTheProxyAndTrustsTheSystemStore) {
    const std::string registry = getEnv("KRV_TEST_NPM_REGISTRY");
    if (registry.empty()) GTEST_SKIP() << "needs the registry and the proxy: run through tests/scenarios/npm_network.sh";
    const std::string proxyLog = test::requireEnv("KRV_TEST_PROXY_LOG");
    const std::string nodeDir = test::requireEnv("KRV_TEST_NODE_DIR");
    test::IsolatedUser user(test::searchPath(nodeDir));
    const std::string dir = user.t / "KRV Stage Forge";
    const std::string component = joinPath({dir, "server"});
    registryComponent(component, registry);
    const std::string node = findNode(dir, user.ctx);
    ASSERT_FALSE(node.empty());

    const std::vector<std::string> command = {npmCli(node), "install", "--omit=dev", "--no-audit", "--no-fund"};
    std::string text;
    // The command as the setup ran it before: the inherited environment alone. (Under Wine, Node.js
    // cannot even reach the registry directly; on a company network nothing but the proxy can.)
    const RunResult before = runIn(user.ctx, component, node, command);
    EXPECT_TRUE(test::failed(before.error)) << before.output;
    EXPECT_TRUE(tunnels(proxyLog, text).empty()) << text;
    // With the proxy but not the system's store, Node.js refuses the inspecting root.
    EnvVars proxyOnly = networkEnvFor(registry + "/");
    ASSERT_EQ(proxyOnly.back().first, "NODE_USE_SYSTEM_CA");
    proxyOnly.pop_back();
    const RunResult untrusted = runIn(user.ctx, component, node, command, proxyOnly);
    EXPECT_TRUE(test::failed(untrusted.error));
    const bool refusedRoot = untrusted.output.find("UNABLE_TO_GET_ISSUER_CERT_LOCALLY") != std::string::npos ||
                             untrusted.output.find("UNABLE_TO_VERIFY_LEAF_SIGNATURE") != std::string::npos ||
                             untrusted.output.find("SELF_SIGNED_CERT_IN_CHAIN") != std::string::npos;
    EXPECT_TRUE(refusedRoot) << untrusted.output;
    EXPECT_FALSE(exists(joinPath({component, "node_modules", "krv-tiny"})));
    const size_t tunnelsBefore = tunnels(proxyLog, text).size();
    EXPECT_GE(tunnelsBefore, 1u) << text;

    test::StepRecorder rec;
    const InstallSettings settings;
    NodeDownload portable(dir, user.work(), user.ctx, settings, kInstallPercents.node, rec.progress());
    const Error e = provideNode(dir, dir, user.ctx, settings, kInstallPercents.node, rec.progress(), portable);
    ASSERT_TRUE(test::succeeded(e));
    EXPECT_TRUE(exists(joinPath({component, "node_modules", "krv-tiny", "package.json"})));
    const std::vector<std::string_view> through = tunnels(proxyLog, text);
    EXPECT_GT(through.size(), tunnelsBefore);
    for (std::string_view t : through) EXPECT_EQ(t, "127.0.0.1:" + getEnv("KRV_TEST_REGISTRY_PORT"));
    const std::vector<step> steps = rec.steps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].detail, "npm install — server (proxy 127.0.0.1:" + getEnv("KRV_TEST_PROXY_PORT") + ")");
}

// A user's .npmrc naming another registry: the proxy is the one the settings choose for that
// address, not for any fixed one; and when npm cannot say, the one they give https in general.
TEST(NpmNetwork, TheRegistryNpmUsesDecidesTheProxy) {
    const std::string otherRegistry = getEnv("KRV_TEST_OTHER_REGISTRY");
    if (otherRegistry.empty()) GTEST_SKIP() << "needs the proxy script: run through tests/scenarios/npm_network.sh";
    const std::string proxyLog = test::requireEnv("KRV_TEST_PROXY_LOG");
    const std::string otherProxyLog = test::requireEnv("KRV_TEST_OTHER_PROXY_LOG");
    test::IsolatedUser user(test::searchPath(test::requireEnv("KRV_TEST_NODE_DIR")));
    // npm's user configuration is <home>\.npmrc; Node.js takes home from HOME before USERPROFILE.
    const std::string profile = user.t / "profil";
    ASSERT_TRUE(test::succeeded(makeDirs(profile)));
    ASSERT_TRUE(test::succeeded(
        writeFile(joinPath({profile, ".npmrc"}), "registry=" + otherRegistry + "/\nfetch-retries=0\n", 0644)));
    test::ScopedEnv home("HOME", profile), userProfile("USERPROFILE", profile);
    const std::string dir = user.t / "KRV Stage Forge";
    const std::string component = joinPath({dir, "server"});
    ASSERT_TRUE(test::succeeded(makeDirs(component)));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({component, "package.json"}),
                                          "{\"name\":\"krv-server\",\"version\":\"1.0.0\","
                                          "\"dependencies\":{\"krv-tiny\":\"1.0.0\"}}",
                                          0644)));
    std::string text;
    const size_t firstProxyBefore = tunnels(proxyLog, text).size();

    test::StepRecorder rec;
    const InstallSettings settings;
    NodeDownload portable(dir, user.work(), user.ctx, settings, kInstallPercents.node, rec.progress());
    const Error e = provideNode(dir, dir, user.ctx, settings, kInstallPercents.node, rec.progress(), portable);
    ASSERT_TRUE(test::succeeded(e));
    EXPECT_TRUE(exists(joinPath({component, "node_modules", "krv-tiny", "package.json"})));
    const std::vector<std::string_view> through = tunnels(otherProxyLog, text);
    EXPECT_GE(through.size(), 1u);
    for (std::string_view t : through) EXPECT_TRUE(t.ends_with(":" + getEnv("KRV_TEST_REGISTRY_PORT"))) << t;
    EXPECT_EQ(tunnels(proxyLog, text).size(), firstProxyBefore) << text;
    const std::vector<step> steps = rec.steps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].detail, "npm install — server (proxy 127.0.0.1:" + getEnv("KRV_TEST_OTHER_PROXY_PORT") + ")");

    // npm that cannot answer: the settings' proxy for https in general, not the script's.
    const EnvVars general = npmNetworkEnv(user.ctx, component, joinPath({user.t / "absent", "node.exe"}), npmCli(findNode(dir, user.ctx)));
    EXPECT_EQ(general.front(), (std::pair<std::string, std::string>{"HTTPS_PROXY", "http://127.0.0.1:" + getEnv("KRV_TEST_PROXY_PORT")}));
}
