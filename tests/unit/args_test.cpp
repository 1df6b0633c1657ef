#include <gtest/gtest.h>

#include "core/args.h"
#include "modes/uninstall.h"

using namespace krv;

TEST(Args, HasArgAndArgValue) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        const char* has;
        bool wantHas;
        const char* valueOf;
        const char* wantValue;
    } cases[] = {
        {"silent in capitals", {"-uninstall", "-SILENT"}, "-silent", true, "-dir", ""},
        {"dir last has no value", {"-uninstall", "-dir"}, "/silent", false, "-dir", ""},
        {"dir in capitals", {"-DIR", "C:\\Jeux d\xE2\x80\x99hiver"}, "-maj", false, "-dir", "C:\\Jeux d\xE2\x80\x99hiver"},
        {"value taken even if a switch", {"-dir", "-silent"}, "-silent", true, "-dir", "-silent"},
        {"first dir with a successor wins", {"-dir", "A", "-dir", "B"}, "-fromtemp", false, "-dir", "A"},
        {"empty value", {"-dir", ""}, "", true, "-dir", ""},
        {"no args", {}, "-maj", false, "-dir", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasArg(c.argv, c.has), c.wantHas);
        EXPECT_EQ(argValue(c.argv, c.valueOf), c.wantValue);
    }
}

// The uninstaller's three options, read once from the whole command line.
TEST(Args, UninstallOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string dir;
        bool silent, fromTemp;
    } cases[] = {
        {"registration's quiet command", {"-uninstall", "-silent"}, "", true, false},
        {"slash silent in capitals", {"/uninstall", "/SILENT"}, "", true, false},
        {"second stage", {"-uninstall", "-fromtemp", "-dir", "C:\\Jeux\\KRV Stage Forge", "-silent"},
         "C:\\Jeux\\KRV Stage Forge", true, true},
        {"fromtemp in any case, before the switch", {"-FromTemp", "-uninstall"}, "", false, true},
        {"dir as the last argument", {"-uninstall", "-fromtemp", "-dir"}, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UninstallOptions o = uninstallOptions(c.argv);
        EXPECT_EQ(o.dir, c.dir);
        EXPECT_EQ(o.silent, c.silent);
        EXPECT_EQ(o.fromTemp, c.fromTemp);
    }
}
