#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "core/product.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "test_support.h"
#include "integration/registration.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace krv;

namespace {

void writeSized(const std::string& path, size_t bytes) {
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(path))));
    ASSERT_TRUE(test::succeeded(writeFile(path, std::string(bytes, 'x'), 0644)));
}

#ifdef _WIN32
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_s(&t, &now);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &t);
    return text;
}

// Reads the eleven values back and checks types and data; the texts through the registry API,
// so the accents are compared exactly.
void expectRegistered(const std::string& dir, int64_t size, const std::string& dayBefore) {
    const std::string target = joinPath({dir, kAppExe});
    const std::string uninst = joinPath({dir, kUninstallerExe});
    bool found = false;
    const auto values = test::regQuery(kRegKey, found);
    ASSERT_TRUE(found);
    const std::map<std::string, std::string> texts = {
        {"DisplayName", "KRV Stage Forge"},
        {"DisplayVersion", "1.5.1"},
        {"Publisher", "KRV Stage Forge"},
        {"DisplayIcon", target},
        {"InstallLocation", dir},
        {"UninstallString", "\"" + uninst + "\" -uninstall"},
        {"QuietUninstallString", "\"" + uninst + "\" -uninstall -silent"},
    };
    for (const auto& [name, want] : texts) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(values.count(name));
        EXPECT_EQ(values.at(name).type, "REG_SZ");
        EXPECT_EQ(readUserRegString(kRegSubkey, name), want);
    }
    std::ostringstream hexSize;
    hexSize << "0x" << std::hex << size;
    const std::map<std::string, std::string> dwords = {{"NoModify", "0x1"}, {"NoRepair", "0x1"}, {"EstimatedSize", hexSize.str()}};
    for (const auto& [name, want] : dwords) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(values.count(name));
        EXPECT_EQ(values.at(name).type, "REG_DWORD");
        EXPECT_EQ(values.at(name).data, want);
    }
    ASSERT_TRUE(values.count("InstallDate"));
    EXPECT_EQ(values.at("InstallDate").type, "REG_SZ");
    const std::string date = readUserRegString(kRegSubkey, "InstallDate");
    // Taken at the moment of writing: today, or yesterday's date if midnight passed meanwhile.
    EXPECT_TRUE(date == today() || date == dayBefore) << date;
}
#endif

}  // namespace

TEST(FolderSizeKB, SumsFileBytesInWholeKiB) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, size_t>> files;
        int64_t want;
        const char* measured = "";  // the folder measured, below the test folder
    } cases[] = {
        {"1023 bytes", {{"a.bin", 1023}}, 0},
        {"1536 bytes over two levels", {{"a.bin", 1024}, {"sous dossier/\xC3\xA9t\xC3\xA9.bin", 512}}, 1},
        {"exactly 10 MiB", {{"a/b/c.bin", 10 * 1024 * 1024}}, 10240},
        {"empty folder", {}, 0},
        {"missing folder", {{"a.bin", 4096}}, 0, "absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir t;
        for (const auto& [name, bytes] : c.files) writeSized(t / name, bytes);
        EXPECT_EQ(folderSizeKB(joinPath({t.path(), c.measured})), c.want);
    }
}

TEST(FolderSizeKB, LinksCountTheirOwnSizeOnly) {
    test::TempDir outside, t;
    writeSized(outside / "big/large.bin", 4 * 1024 * 1024);
    writeSized(t / "small.bin", 2048);
    std::error_code ec;
    std::filesystem::create_symlink(std::filesystem::u8path(outside / "big/large.bin"), std::filesystem::u8path(t / "file-link"), ec);
    if (!ec)
        std::filesystem::create_directory_symlink(std::filesystem::u8path(outside / "big"), std::filesystem::u8path(t / "dir-link"), ec);
    // MinGW's std::filesystem makes no links, and Wine 8's mklink reports success without one.
    if (ec) GTEST_SKIP() << "cannot make links here: " << ec.message();
    // The links' own sizes are their target texts, far below 1 KiB each.
    EXPECT_EQ(folderSizeKB(t.path()), 2);
}

TEST(FolderSizeKB, UnreadableFolderIsSkippedAndSiblingsCounted) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine applies no access control to folders";
#else
    test::TempDir t;
    writeSized(t / "a.bin", 3072);
    writeSized(t / "closed/hidden.bin", 100 * 1024);
    writeSized(t / "z/b.bin", 1024);
    ASSERT_EQ(::chmod((t / "closed").c_str(), 0), 0);
    // Root reads through permission bits: measure from a child that gave up root.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const int64_t kb = folderSizeKB(t.path());
        const bool wrote = ::write(fds[1], &kb, sizeof kb) == static_cast<ssize_t>(sizeof kb);
        ::_exit(wrote ? 0 : 4);
    }
    ::close(fds[1]);
    int64_t kb = -1;
    const ssize_t got = ::read(fds[0], &kb, sizeof kb);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod((t / "closed").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof kb));
    EXPECT_EQ(kb, 4);
    // The same tree, readable, counts the closed folder too: the skip above was the permission.
    EXPECT_EQ(folderSizeKB(t.path()), 104);
#endif
}

TEST(Registration, WritesElevenValuesRewritesThemAndUnregisters) {
#ifndef _WIN32
    GTEST_SKIP() << "reg exists only on Windows (see WindowsToolsAbsent)";
#else
    unregisterApp(test::toolsContext());
    const std::string first = "C:\\Users\\Zo\xC3\xA9 Martin\\AppData\\Local\\Programs\\KRV Stage Forge\\";
    const std::string second = "D:\\Jeux d'\xC3\xA9t\xC3\xA9\\KRV Stage Forge";
    const std::string dayBefore = today();
    ASSERT_TRUE(test::succeeded(registerApp(test::toolsContext(), first, joinPath({first, kAppExe}), joinPath({first, kUninstallerExe}), 123456)));
    {
        SCOPED_TRACE("first registration");
        expectRegistered(first, 123456, dayBefore);
        // The trailing separator stays in InstallLocation only.
        EXPECT_EQ(readUserRegString(kRegSubkey, "DisplayIcon"),
                  "C:\\Users\\Zo\xC3\xA9 Martin\\AppData\\Local\\Programs\\KRV Stage Forge\\KRV Stage Forge.exe");
        EXPECT_EQ(readUserRegString(kRegSubkey, "UninstallString"),
                  "\"C:\\Users\\Zo\xC3\xA9 Martin\\AppData\\Local\\Programs\\KRV Stage Forge\\D\xC3\xA9sinstaller KRV Stage "
                  "Forge.exe\" -uninstall");
    }

    ASSERT_TRUE(test::succeeded(regAdd(test::toolsContext(), "Foreign", RegType::text, "garde-moi")));
    ASSERT_TRUE(test::succeeded(registerApp(test::toolsContext(), second, joinPath({second, kAppExe}), joinPath({second, kUninstallerExe}), 7)));
    {
        SCOPED_TRACE("second registration");
        expectRegistered(second, 7, dayBefore);
        EXPECT_EQ(readUserRegString(kRegSubkey, "Foreign"), "garde-moi");
    }

    unregisterApp(test::toolsContext());
    bool found = true;
    EXPECT_TRUE(test::regQuery(kRegKey, found).empty());
    EXPECT_FALSE(found) << "the key is still there";
    EXPECT_EQ(readUserRegString(kRegSubkey, "InstallLocation"), "");
    unregisterApp(test::toolsContext());  // the key is gone: reg fails, nothing is reported
    test::regQuery(kRegKey, found);
    EXPECT_FALSE(found);
#endif
}
