#include <gtest/gtest.h>

#include "core/args.h"
#include "page/folder_rules.h"

using namespace krv;

// What the folder picker printed (or how it failed), and what the page is given back.
TEST(PickedFolder, PickerOutcomes) {
    const std::string current = "  C:\\Users\\Am\xC3\xA9lie\\AppData\\Local\\Programs\\KRV Stage Forge ";
    struct Case {
        const char* name;
        RunResult picker;
        std::string want;
    } cases[] = {
        {"cancelled: nothing printed", {"", {}}, current},
        {"cancelled: only a line break", {"\r\n", {}}, current},
        {"powershell did not start", {"", Error("powershell introuvable")}, current},
        {"script failed after printing", {"D:\\Apps\r\n", Error("exit status 1")}, current},
        {"a folder: the product folder goes inside it", {"D:\\Apps\r\n", {}}, "D:\\Apps\\KRV Stage Forge"},
        {"surrounding blanks are trimmed", {" \t D:\\Jeux vid\xC3\xA9o\xC2\xA0\r\n", {}}, "D:\\Jeux vid\xC3\xA9o\\KRV Stage Forge"},
        {"drive root", {"D:\\\r\n", {}}, "D:\\KRV Stage Forge"},
        {"already the product folder, lower case", {"E:\\krv stage forge\r\n", {}}, "E:\\krv stage forge"},
        {"already the product folder, trailing separator", {"E:\\KRV Stage Forge\\\r\n", {}}, "E:\\KRV Stage Forge\\"},
        {"product name only as a prefix", {"E:\\KRV Stage Forge 2\r\n", {}}, "E:\\KRV Stage Forge 2\\KRV Stage Forge"},
        {"network share", {"\\\\nas\\jeux\r\n", {}}, "\\\\nas\\jeux\\KRV Stage Forge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickedFolder(current, c.picker, PathStyle::windows), c.want);
    }
}

TEST(FolderPickerScript, PrintsUtf8AndAsksInFrench) {
    const std::string s = folderPickerScript();
    // The output encoding must be set before anything is printed.
    const auto encoding = s.find("[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false");
    ASSERT_NE(encoding, std::string::npos);
    EXPECT_LT(encoding, s.find("SelectedPath"));
    // Progress records would land on standard error, in the output the folder is read from.
    const auto quiet = s.find("$ProgressPreference = 'SilentlyContinue'");
    ASSERT_NE(quiet, std::string::npos);
    EXPECT_LT(quiet, s.find("Add-Type"));
    EXPECT_NE(s.find("$d.Description = 'O\xC3\xB9 installer KRV Stage Forge ?'"), std::string::npos);
    EXPECT_NE(s.find("if ($d.ShowDialog() -eq 'OK') { $d.SelectedPath }"), std::string::npos);
}

TEST(InstallTarget, TrimmedOrResolved) {
    const std::string resolved = "C:\\Users\\Am\xC3\xA9lie\\AppData\\Local\\Programs\\KRV Stage Forge";
    struct Case {
        const char* name;
        std::string target, resolved, want;
    } cases[] = {
        {"as given", "D:\\Jeux", resolved, "D:\\Jeux"},
        {"surrounding blanks removed", " \tD:\\Jeux\xE3\x80\x80\r\n", resolved, "D:\\Jeux"},
        {"inner blanks kept", "D:\\Mes jeux", resolved, "D:\\Mes jeux"},
        {"empty: the resolved folder", "", resolved, resolved},
        {"blank: the resolved folder", " \xC2\xA0\t", resolved, resolved},
        {"blank: the resolved folder, trimmed too", "", "  " + resolved + "\r\n", resolved},
        {"byte-order mark is not a blank", "\xEF\xBB\xBF", resolved, "\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installTarget(c.target, c.resolved), c.want);
    }
}

