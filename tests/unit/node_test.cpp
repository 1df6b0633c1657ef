#include <gtest/gtest.h>

#include "engine/node.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

// Candidates appear from the last in the order to the first: each new one must win.
TEST(FindNode, PortableThenPathThenProgramFolders) {
    test::TempDir t;
    const std::string bin = t / "bin";
    const RunContext ctx = test::contextIn(t.path(), bin);
    const std::string pf = ctx.programFiles[0], pf86 = ctx.programFiles[1];
    EXPECT_EQ(findNode(t / "app", ctx), "");
#ifdef _WIN32
    const char* onPath = "node.exe";
#else
    const char* onPath = "node";
#endif
    const std::string order[] = {
        joinPath({ctx.user.programs, "nodejs", "node.exe"}),
        joinPath({pf86, "nodejs", "node.exe"}),
        joinPath({pf, "nodejs", "node.exe"}),
        joinPath({bin, onPath}),
        joinPath({t / "app", "runtime", "node", "node.exe"}),
    };
    for (const std::string& node : order) {
        SCOPED_TRACE(node);
        ASSERT_TRUE(test::succeeded(makeDirs(pathDir(node))));
        ASSERT_TRUE(test::succeeded(writeFile(node, "x", 0755)));
        EXPECT_EQ(findNode(t / "app", ctx), node);
    }
}

// Folders a context lacks must not turn into "nodejs\node.exe" relative to the current folder.
TEST(FindNode, MissingFoldersNeverLookInTheCurrentFolder) {
    test::TempDir t;
    RunContext ctx = test::contextIn(t.path(), t / "empty");
    ctx.programFiles.clear();
    ctx.user.programs.clear();
    test::ScopedCwd in(t.path());
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({"nodejs"}))));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({"nodejs", "node.exe"}), "planted")));
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({"Programs", "nodejs"}))));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({"Programs", "nodejs", "node.exe"}), "planted")));
    EXPECT_EQ(findNode(t / "app", ctx), "");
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
