#pragma once
// What the scenario script prepared: a loopback HTTPS server serving KRV_TEST_SERVER_DIR on
// KRV_TEST_SERVER_PORT, product archives in <dir>/products, the portable Node.js fixture under
// <dir>/dist, its digest, and a folder holding a Node.js with npm beside it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/step.h"
#include "engine/settings.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

namespace krv::test {

inline std::string requireEnv(const char* name) {
    std::string v = getEnv(name);
    if (v.empty()) ADD_FAILURE() << name << " is not set: run this binary through its scenario script";
    return v;
}

struct ServerFixture {
    std::string port = requireEnv("KRV_TEST_SERVER_PORT");
    std::string root = requireEnv("KRV_TEST_SERVER_DIR");
    std::string nodeSha = requireEnv("KRV_TEST_NODE_ZIP_SHA256");
    std::string nodeDir = requireEnv("KRV_TEST_NODE_DIR");

    std::string base() const { return "https://127.0.0.1:" + port; }

    // This test's own folder for serveur.env: tests running side by side never share one.
    TempDir envDir;

    // The build's settings with the portable Node.js fetched from this server.
    InstallSettings settings() const {
        InstallSettings s = setupSettings();
        s.serverEnvDir = envDir.path();
        s.node.distBase = base();
        s.node.zipSha256 = nodeSha;
        return s;
    }

    // Serves products/<name>.zip as the product archive.
    void serveProduct(const std::string& name) const {
        std::string bytes;
        ASSERT_TRUE(test::succeeded(readFile(joinPath({root, "products", name + ".zip"}), bytes))) << name;
        const std::string dest = joinPath({root, "api", "telecharger", "logiciel"});
        ASSERT_TRUE(test::succeeded(makeDirs(pathDir(dest))));
        ASSERT_TRUE(test::succeeded(writeFile(dest, bytes, 0644)));
    }

    // serveur.env in this test's folder names the server.
    void pointServerTo(const std::string& hostPort) const {
        ASSERT_TRUE(test::succeeded(writeFile(joinPath({envDir.path(), "serveur.env"}), "KRV_DOMAIN=" + hostPort + "\r\n", 0644)));
    }
};

// A temporary folder holding one test's user folders, with a run context pointing into it, so
// that the work folder, shortcuts and Node.js look-ups never touch anything outside it.
struct IsolatedUser {
    TempDir t;
    RunContext ctx;
    explicit IsolatedUser(const std::string& path) : ctx(contextIn(t.path(), path)) {}
    std::string work() const { return joinPath({ctx.temp, "krv-stage-forge-setup"}); }
};

// PATH holding only the system folders (Wine's own tools) and, when given, one more folder first.
inline std::string searchPath(const std::string& first = "") {
#ifdef _WIN32
    std::string sys = "C:\\windows\\system32;C:\\windows";
    return first.empty() ? sys : first + ";" + sys;
#else
    std::string sys = "/usr/sbin:/sbin";  // no Node.js there
    return first.empty() ? sys : first + ":" + sys;
#endif
}

inline std::vector<std::string> phases(const std::vector<step>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s.kind == StepKind::error ? "ERROR: " + s.error : s.phase);
    return out;
}

}  // namespace krv::test
