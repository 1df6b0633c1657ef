/*
 * Checks where the server's base address comes from: the KRV_DOMAIN line of an env file if it
 * gives a value, a default host otherwise. The table hands file contents straight to
 * serverFromEnvFile, where an empty result stands for no usable value. The next test goes through
 * serverBase and a real serveur.env, rewritten between calls. The last one pins the folder that
 * the setup's settings name for it.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "engine/server.h"
#include "engine/settings.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

TEST(ServerBase, EnvFileRules) {
    struct Case {
        const char* name;
        // Not plain C strings: the UTF-16 row holds NUL bytes, which would end it early, so its
        // length is given, 2 mark bytes + 12 characters of 2 bytes = 26.
        std::string content, want;
    } cases[] = {
        {"single line", "KRV_DOMAIN=krv.example", "https://krv.example"},
        {"crlf and blanks", "  \tKRV_DOMAIN=  krv.example:8443 \r\n", "https://krv.example:8443"},
        {"bom hides first line", "\xEF\xBB\xBFKRV_DOMAIN=a.example\n", ""},
        {"bom, later line counts", "\xEF\xBB\xBFKRV_DOMAIN=a.example\nKRV_DOMAIN=b.example", "https://b.example"},
        {"utf-16 never", std::string("\xFF\xFEK\0R\0V\0_\0D\0O\0M\0A\0I\0N\0=\0x\0", 26), ""},
        {"key case matters", "krv_domain=a.example", ""},
        {"space before equals", "KRV_DOMAIN =a.example", ""},
        {"export prefix", "export KRV_DOMAIN=a.example", ""},
        {"comment sign", "#KRV_DOMAIN=a.example", ""},
        {"empty then later", "KRV_DOMAIN=  \t\nKRV_DOMAIN=b.example\n", "https://b.example"},
        {"first wins", "KRV_DOMAIN=a.example\nKRV_DOMAIN=b.example", "https://a.example"},
        {"equals in value", "KRV_DOMAIN=a.example/x?k=v", "https://a.example/x?k=v"},
        {"scheme kept", "KRV_DOMAIN=https://a.example", "https://https://a.example"},
        {"trailing slash kept", "KRV_DOMAIN=a.example/", "https://a.example/"},
        {"unicode space trimmed", "KRV_DOMAIN=\xC2\xA0" "a.example\xE3\x80\x80", "https://a.example"},
        {"only key", "KRV_DOMAIN=", ""},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serverFromEnvFile(c.content), c.want);
    }
}

// A real file, in this test's own folder, is read at every call.
TEST(ServerBase, ReadsTheFileEachCall) {
    test::TempDir dir;
    const std::string file = joinPath({dir.path(), "serveur.env"});
    EXPECT_EQ(serverBase("serveur-par-defaut.test", dir.path()), "https://serveur-par-defaut.test");
    ASSERT_TRUE(test::succeeded(writeFile(file, "KRV_DOMAIN=127.0.0.1:9443\r\n", 0644)));
    EXPECT_EQ(serverBase("serveur-par-defaut.test", dir.path()), "https://127.0.0.1:9443");
    // An empty folder gives the default although dir still holds a file with a value.
    EXPECT_EQ(serverBase("serveur-par-defaut.test", ""), "https://serveur-par-defaut.test");
    ASSERT_TRUE(test::succeeded(writeFile(file, "KRV_DOMAIN=\n", 0644)));
    EXPECT_EQ(serverBase("serveur-par-defaut.test", dir.path()), "https://serveur-par-defaut.test");
}

// The setup's settings read serveur.env beside the executable.
TEST(ServerBase, SetupLooksBesideTheExecutable) {
    EXPECT_EQ(setupSettings().serverEnvDir, pathDir(selfPath()));
}
