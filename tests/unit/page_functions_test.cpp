#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "page/folder_rules.h"
#include "powershell_read.h"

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

// The picker script as PowerShell reads it, statement by statement (texts shown as "#").
TEST(FolderPickerScript, Utf8AndQuietBeforeAnythingIsPrinted) {
    const test::PsRead r = test::psRead(folderPickerScript());
    std::vector<std::string> statements;
    for (size_t from = 0, end; from <= r.code.size(); from = end + 2) {
        end = std::min(r.code.find("; ", from), r.code.size());
        statements.push_back(r.code.substr(from, end - from));
    }
    const auto first = [&](std::string_view start) {
        const auto it = std::find_if(statements.begin(), statements.end(),
                                     [&](const std::string& s) { return s.rfind(start, 0) == 0; });
        return it - statements.begin();
    };
    const auto count = static_cast<std::ptrdiff_t>(statements.size());
    const auto utf8 = first("[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false");
    const auto quiet = first("$ProgressPreference = #");
    const auto forms = first("Add-Type -AssemblyName System.Windows.Forms");
    const auto prints = first("if ($d.ShowDialog() -eq #) { $d.SelectedPath }");
    ASSERT_LT(prints, count) << r.code;
    // The console's code page would garble C:\Users\Amélie: UTF-8 without a byte-order mark
    // is set before the folder is printed.
    EXPECT_LT(utf8, prints) << r.code;
    // Loading the forms assembly reports progress on standard error, which shares the folder's
    // output, unless progress is silenced first.
    EXPECT_LT(quiet, forms) << r.code;
    // Only these texts: the title reaches the dialog with its accent, and nothing else is quoted.
    EXPECT_EQ(r.texts, (std::vector<std::string>{"SilentlyContinue", "O\xC3\xB9 installer KRV Stage Forge ?", "OK"}));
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

