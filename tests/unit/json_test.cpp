#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "modes/page_functions.h"
#include "core/step.h"

using namespace krv;

TEST(JsonNumber, ShortestPlainDecimal) {
    struct Case {
        double v;
        const char* want;
    } cases[] = {{2, "2"}, {36, "36"}, {17.5, "17.5"}, {42.5, "42.5"}, {0.1, "0.1"}, {0, "0"},
                 {100, "100"}, {5 + (30.0 * 41943040) / 83886080, "20"}, {1e21, "1000000000000000000000"},
                 {1.0 / 3, "0.3333333333333333"}, {-0.0, "0"}, {0.1 + 0.2, "0.30000000000000004"},
                 {1e-7, "0.0000001"}, {-17.5, "-17.5"}, {123456.789, "123456.789"}, {99.99999999999999, "99.99999999999999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(jsonNumber(c.v), c.want);
        EXPECT_EQ(std::stod(jsonNumber(c.v)), c.v == 0 ? 0 : c.v);
    }
}

TEST(JsonString, EscapesAndRepairs) {
    struct Case {
        const char* name;
        std::string in, want;
    } cases[] = {
        {"plain", "abc", "\"abc\""},
        {"quote and backslash", "C:\\a \"b\"", "\"C:\\\\a \\\"b\\\"\""},
        {"controls", "\n\r\t\b\f\x01\x1f", "\"\\n\\r\\t\\b\\f\\u0001\\u001f\""},
        {"line separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "\"a\\u2028b\\u2029\""},
        {"invalid utf-8", "x\xFFy", "\"x\xEF\xBF\xBDy\""},
        {"markup stays text", "<img src=x onerror=alert(1)>", "\"<img src=x onerror=alert(1)>\""},
        {"accents kept", "Pr\xC3\xA9paration\xE2\x80\xA6", "\"Pr\xC3\xA9paration\xE2\x80\xA6\""},
        {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonString(c.in), c.want);
        EXPECT_TRUE(nlohmann::json::accept(jsonString(c.in)));
    }
}

TEST(StepJson, AllSixMembersInOrder) {
    EXPECT_EQ(stepJson(errorStep("boom")),
              R"({"phase":"","percent":0,"detail":"","done":false,"error":"boom","dir":""})");
    EXPECT_EQ(stepJson(finalStep("Installation terminée", 100, "ok", "C:\\X")),
              R"({"phase":"Installation terminée","percent":100,"detail":"ok","done":true,"error":"","dir":"C:\\X"})");
    EXPECT_EQ(stepJson(progressStep("p", 17.5, "a\xFF")),
              "{\"phase\":\"p\",\"percent\":17.5,\"detail\":\"a\xEF\xBF\xBD\",\"done\":false,\"error\":\"\",\"dir\":\"\"}");
}

TEST(StepSink, SayFillsOnlyThreeMembersAndNoSinkDrops) {
    EXPECT_NO_THROW(Progress().say("dropped", 1, ""));  // an empty sink is never called
    std::vector<step> got;
    const Progress progress([&](const step& s) { got.push_back(s); });
    progress.say("Préparation…", 2, "d");
    // A band shares the sink and keeps its own range.
    const Progress band = progress.band(56, 74);
    EXPECT_EQ(band.from(), 56);
    EXPECT_EQ(band.to(), 74);
    band.say("Installation de Node.js…", 60, "");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(stepJson(got[0]), R"({"phase":"Préparation…","percent":2,"detail":"d","done":false,"error":"","dir":""})");
    EXPECT_EQ(got[1].percent, 60);
}

TEST(InfoJson, KeysSorted) {
    EXPECT_EQ(infoJson("C:\\Users\\Amélie\\KRV Stage Forge", true, false),
              R"({"app":"KRV Stage Forge","auto":false,"dir":"C:\\Users\\Amélie\\KRV Stage Forge","update":true,"version":"1.5.1"})");
}
