#include <gtest/gtest.h>

#include <filesystem>

#include "engine/node.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

TEST(FindNode, PortableCopyFirstThenProgramFolders) {
    test::TempDir t;
    test::ScopedEnv path("PATH", t / "empty");
    const std::string pf = t / "pf", local = t / "local";
    test::ScopedEnv a("ProgramFiles", pf), b("ProgramFiles(x86)", "", true), c("LOCALAPPDATA", local);
    EXPECT_EQ(findNode(t / "app"), "");

    const std::string inLocal = joinPath({local, "Programs", "nodejs", "node.exe"});
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(inLocal))));
    ASSERT_TRUE(test::succeeded(writeFile(inLocal, "x")));
    EXPECT_EQ(findNode(t / "app"), inLocal);

    const std::string inPf = joinPath({pf, "nodejs", "node.exe"});
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(inPf))));
    ASSERT_TRUE(test::succeeded(writeFile(inPf, "x")));
    EXPECT_EQ(findNode(t / "app"), inPf);

    const std::string portable = joinPath({t / "app", "runtime", "node", "node.exe"});
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(portable))));
    ASSERT_TRUE(test::succeeded(writeFile(portable, "x")));
    EXPECT_EQ(findNode(t / "app"), portable);
}

// An unset ProgramFiles must not turn into "nodejs\node.exe" relative to the current folder.
TEST(FindNode, UnsetVariablesNeverLookInTheCurrentFolder) {
    test::TempDir t;
    test::ScopedEnv path("PATH", t / "empty");
    test::ScopedEnv a("ProgramFiles", "", true), b("ProgramFiles(x86)", "", true), c("LOCALAPPDATA", "", true);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(t.path());
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({"nodejs"}))));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({"nodejs", "node.exe"}), "planted")));
    ASSERT_TRUE(test::succeeded(makeDirs(joinPath({"Programs", "nodejs"}))));
    ASSERT_TRUE(test::succeeded(writeFile(joinPath({"Programs", "nodejs", "node.exe"}), "planted")));
    EXPECT_EQ(findNode(t / "app"), "");
    std::filesystem::current_path(old);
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
