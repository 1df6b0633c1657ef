#include <gtest/gtest.h>

#include "core/args.h"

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
        setArgs(c.argv);
        EXPECT_EQ(hasArg(c.has), c.wantHas);
        EXPECT_EQ(argValue(c.valueOf), c.wantValue);
    }
    setArgs({});
}
