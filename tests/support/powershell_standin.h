#pragma once
// The tests' powershell stand-in (tests/tools/powershell_standin.cpp) copied as "powershell"
// into a fresh folder, which searchPath() puts first, and what it recorded.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/fs.h"
#include "test_support.h"

namespace krv::test {

class PowershellStandIn {
public:
    PowershellStandIn() {
        std::string exe;
        EXPECT_TRUE(test::succeeded(readFile(toolPath("powershell_standin"), exe)));
#ifdef _WIN32
        const char* name = "powershell.exe";
#else
        const char* name = "powershell";
#endif
        EXPECT_TRUE(test::succeeded(writeFile(dir_ / name, exe, 0755)));
    }

    // rest with the stand-in's folder first.
    std::string searchPath(const std::string& rest = processSearchPath()) const { return searchPathWith(dir_.path(), rest); }

    // The argument lists of every start so far, in order.
    std::vector<std::vector<std::string>> calls() const {
        std::string text;
        std::vector<std::vector<std::string>> out;
        if (!readFile(dir_ / "powershell-calls.jsonl", text).ok()) return out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            out.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
        return out;
    }

    // The six arguments powershell is expected to receive for script.
    static std::vector<std::string> argsFor(const std::string& script) {
        return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script};
    }

private:
    TempDir dir_;
};

}  // namespace krv::test
