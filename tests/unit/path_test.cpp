#include <gtest/gtest.h>

#include "platform/path.h"

using namespace krv;

TEST(PathClean, WindowsRules) {
    const auto W = PathStyle::windows;
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "."},
        {"C:", "C:."},
        {"C:\\", "C:\\"},
        {"C:\\Apps\\KRV Stage Forge\\", "C:\\Apps\\KRV Stage Forge"},
        {"C:/Apps//x/./y/../z", "C:\\Apps\\x\\z"},
        {"C:x\\..\\..\\y", "C:..\\y"},
        {"\\\\host\\share", "\\\\host\\share"},
        {"\\\\host\\share\\..\\..\\x", "\\\\host\\share\\x"},
        {"\\..\\a", "\\a"},
        {"a\\..\\..\\b", "..\\b"},
        {"a/b\\c", "a\\b\\c"},
        // Long forms: ".." stops at the drive or at the share, as in their short forms.
        {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"},
        {"\\\\?\\C:\\..\\..\\x", "\\\\?\\C:\\x"},
        {"\\\\?\\UNC\\host\\share\\..\\..\\x", "\\\\?\\UNC\\host\\share\\x"},
        {"\\\\?\\unc\\host\\share\\a\\.\\b\\", "\\\\?\\unc\\host\\share\\a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanPath(c.in, W), c.want);
    }
}

TEST(PathClean, PosixRules) {
    const auto P = PathStyle::posix;
    EXPECT_EQ(cleanPath("/a//b/./c/..", P), "/a/b");
    EXPECT_EQ(cleanPath("/../x", P), "/x");
    EXPECT_EQ(cleanPath("a\\b", P), "a\\b");
    EXPECT_EQ(cleanPath("../../x", P), "../../x");
}

TEST(PathJoin, SkipsEmptyPartsAndNormalises) {
    const auto W = PathStyle::windows;
    EXPECT_EQ(joinPath({"C:\\Apps\\KRV Stage Forge\\", "KRV Stage Forge.exe"}, W), "C:\\Apps\\KRV Stage Forge\\KRV Stage Forge.exe");
    EXPECT_EQ(joinPath({"", "Programs", "KRV Stage Forge"}, W), "Programs\\KRV Stage Forge");
    EXPECT_EQ(joinPath({"D:\\", "KRV Stage Forge"}, W), "D:\\KRV Stage Forge");
    EXPECT_EQ(joinPath({"", ""}, W), "");
    EXPECT_EQ(joinPath({"/tmp/x", "../y"}, PathStyle::posix), "/tmp/y");
}

TEST(PathParts, DirBaseAbsWithin) {
    const auto W = PathStyle::windows;
    EXPECT_EQ(pathDir("C:\\a\\b.exe", W), "C:\\a");
    EXPECT_EQ(pathDir("C:\\b.exe", W), "C:\\");
    EXPECT_EQ(pathDir("b.exe", W), ".");
    EXPECT_EQ(pathBase("C:\\a\\KRV Stage Forge\\", W), "KRV Stage Forge");
    EXPECT_EQ(pathBase("D:\\", W), "\\");
    EXPECT_TRUE(isAbsolutePath("C:\\x", W));
    EXPECT_FALSE(isAbsolutePath("C:x", W));
    EXPECT_FALSE(isAbsolutePath("\\x", W));
    EXPECT_TRUE(isAbsolutePath("\\\\h\\s\\x", W));
    EXPECT_TRUE(pathWithin("C:\\Dest", "c:\\dest\\a\\b", W));
    EXPECT_TRUE(pathWithin("C:\\Dest", "C:\\Dest", W));
    EXPECT_FALSE(pathWithin("C:\\Dest", "C:\\Destination\\x", W));
    EXPECT_FALSE(pathWithin("C:\\Dest", "C:\\Dest\\..\\x", W));
    EXPECT_TRUE(pathWithin("D:\\", "D:\\x", W));
    EXPECT_FALSE(pathWithin("/d", "/dx", PathStyle::posix));
    EXPECT_FALSE(pathWithin("/d", "/D/x", PathStyle::posix));
}

// The long forms keep their drive or share as the volume, so a share's root is a root.
TEST(PathParts, LongForms) {
    const auto W = PathStyle::windows;
    struct Case {
        const char *in, *dir;
    } cases[] = {
        {"\\\\?\\C:\\Users\\Zo\xC3\xA9", "\\\\?\\C:\\Users"},
        {"\\\\?\\C:\\", "\\\\?\\C:\\"},
        {"\\\\?\\UNC\\serveur\\partage\\Jeux", "\\\\?\\UNC\\serveur\\partage\\"},
        {"\\\\?\\UNC\\serveur\\partage", "\\\\?\\UNC\\serveur\\partage"},
        {"\\\\?\\UNC\\localhost\\C$\\Users", "\\\\?\\UNC\\localhost\\C$\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(pathDir(c.in, W), c.dir);
        EXPECT_TRUE(isAbsolutePath(c.in, W));
    }
    EXPECT_TRUE(pathWithin("\\\\?\\UNC\\h\\s", "\\\\?\\unc\\H\\S\\x", W));
}

TEST(WithoutLongPrefix, DriveAndShareFormsOnly) {
    const struct {
        const char *in, *want;
    } cases[] = {
        {"\\\\?\\C:\\Users\\Zo\xC3\xA9", "C:\\Users\\Zo\xC3\xA9"},
        {"\\\\?\\d:", "d:"},
        {"\\\\?\\UNC\\serveur\\partage\\x", "\\\\serveur\\partage\\x"},
        {"\\\\?\\unc\\localhost\\C$", "\\\\localhost\\C$"},
        // No drive or share after the prefix: a path that means nothing without it stays whole.
        {"\\\\?\\Volume{0a1b2c3d}\\x", "\\\\?\\Volume{0a1b2c3d}\\x"},
        {"\\\\?\\UNCserveur\\x", "\\\\?\\UNCserveur\\x"},
        {"\\\\?\\", "\\\\?\\"},
        {"\\\\.\\C:\\x", "\\\\.\\C:\\x"},
        {"\\\\serveur\\partage", "\\\\serveur\\partage"},
        {"C:\\x", "C:\\x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(withoutLongPrefix(c.in), c.want);
    }
}

TEST(LocalShareAsDrive, OwnAdministrativeSharesOnly) {
    const struct {
        const char *in, *want;
    } cases[] = {
        {"\\\\localhost\\C$\\Users\\Zoe", "C:\\Users\\Zoe"},
        {"\\\\LOCALHOST\\d$", "D:\\"},
        {"//127.0.0.1/c$/Users", "C:\\Users"},
        {"\\\\Poste-Zoe\\C$\\x\\..\\y", "C:\\y"},
        {"\\\\poste-zoe\\c$\\", "C:\\"},
        {"\\\\serveur\\C$\\Users", "\\\\serveur\\C$\\Users"},
        {"\\\\localhost\\partage\\x", "\\\\localhost\\partage\\x"},
        {"\\\\localhost\\C$x", "\\\\localhost\\C$x"},
        {"\\\\localhost", "\\\\localhost"},
        {"C:\\Users", "C:\\Users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(localShareAsDrive(c.in, "POSTE-ZOE"), c.want);
    }
    EXPECT_EQ(localShareAsDrive("\\\\POSTE-ZOE\\C$\\x", ""), "\\\\POSTE-ZOE\\C$\\x");
}
