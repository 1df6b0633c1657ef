#include <gtest/gtest.h>

#include "engine/node.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

// Candidates appear from the last in the order to the first: each new one must win.
TEST(FindNode, PortableThenPathThenProgramFolders) {
    test::TempDir t;
    const std::string pf = t / "pf", pf86 = t / "pf86", local = t / "local", bin = t / "bin";
    test::ScopedEnv path("PATH", bin);
    test::ScopedEnv a("ProgramFiles", pf), b("ProgramFiles(x86)", pf86), c("LOCALAPPDATA", local);
    EXPECT_EQ(findNode(t / "app"), "");
#ifdef _WIN32
    const char* onPath = "node.exe";
#else
    const char* onPath = "node";
#endif
    const std::string order[] = {
        joinPath({local, "Programs", "nodejs", "node.exe"}),
        joinPath({pf86, "nodejs", "node.exe"}),
        joinPath({pf, "nodejs", "node.exe"}),
        joinPath({bin, onPath}),
        joinPath({t / "app", "runtime", "node", "node.exe"}),
    };
    for (const std::string& node : order) {
        SCOPED_TRACE(node);
        ASSERT_TRUE(test::succeeded(makeDirs(pathDir(node))));
        ASSERT_TRUE(test::succeeded(writeFile(node, "x", 0755)));
        EXPECT_EQ(findNode(t / "app"), node);
    }
}

// An unset ProgramFiles must not turn into "nodejs\node.exe" relative to the current folder.
TEST(FindNode, UnsetVariablesNeverLookInTheCurrentFolder) {
    test::TempDir t;
    test::ScopedEnv path("PATH", t / "empty");
    test::ScopedEnv a("ProgramFiles", "", true), b("ProgramFiles(x86)", "", true), c("LOCALAPPDATA", "", true);
    test::ScopedCwd in(t.path());
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({"nodejs"}))));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({"nodejs", "node.exe"}), "planted")));
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({"Programs", "nodejs"}))));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({"Programs", "nodejs", "node.exe"}), "planted")));
    EXPECT_EQ(findNode(t / "app"), "");
}

TEST(NpmCli, BesideNodeOrInLib) {
    test::TempDir t;
    const std::string node = joinPath({t.path(), "bin", "node.exe"});
    EXPECT_EQ(npmCli(node), "");
    const std::string inLib = joinPath({t.path(), "lib", "node_modules", "npm", "bin", "npm-cli.js"});
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(inLib))));
    ASSERT_TRUE(test::succeeded(writeFile(inLib, "x")));
    EXPECT_EQ(npmCli(node), inLib);
    const std::string beside = joinPath({t.path(), "bin", "node_modules", "npm", "bin", "npm-cli.js"});
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(beside))));
    ASSERT_TRUE(test::succeeded(writeFile(beside, "x")));
    EXPECT_EQ(npmCli(node), beside);
}
