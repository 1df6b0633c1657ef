#include <gtest/gtest.h>

#include "engine/unzip.h"
#include "engine/zip_reader.h"
#include "test_support.h"
#include "zip_fixtures.h"

using namespace krv;
using namespace krv::test;

namespace {

std::string slurp(const std::string& path) {
    std::string s;
    if (!readFile(path, s).ok()) return "<missing>";
    return s;
}

// The tree below root without what lies below skip (skip itself included).
std::map<std::string, std::string> treeOutside(const std::string& root, const std::string& skip) {
    auto all = treeOf(root);
    std::string rel = cleanPath(skip).substr(cleanPath(root).size() + 1);
    for (char& c : rel)
        if (c == '\\') c = '/';
    std::erase_if(all, [&](const auto& kv) { return kv.first == rel || kv.first.rfind(rel + "/", 0) == 0; });
    return all;
}

}  // namespace

TEST(Unzip, WorkedExampleWithOneElementStripped) {
    TempDir t;
    const std::string dest = t / "D";
    ASSERT_TRUE(test::succeeded(unzip(zipFixture("worked.zip"), dest, 1, "Extraction", Progress().band(36, 55))));
    struct Row {
        const char* stored;
        const char* result;  // path under dest, "" when skipped
        const char* content; // "<dir>" for a folder
    } rows[] = {
        {"node-v22.20.0-win-x64/", "", ""},
        {"node-v22.20.0-win-x64/node.exe", "node.exe", "node binary"},
        {"node-v22.20.0-win-x64/node_modules/npm/bin/npm-cli.js", "node_modules/npm/bin/npm-cli.js", "npm cli"},
        {"top/sub/", "sub", "<dir>"},
        {"readme.txt", "", ""},
        {"top/a/../b.txt", "b.txt", "b content"},
        {"top/../x.txt", "", ""},
        {"../../x.txt", "", ""},
        {"top/notes..txt", "", ""},
    };
    const auto tree = treeOf(dest);
    std::map<std::string, std::string> want;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored);
        if (!*r.result) continue;
        ASSERT_TRUE(tree.count(r.result)) << r.result;
        EXPECT_EQ(tree.at(r.result), r.content);
        want[r.result] = r.content;
    }
    // Nothing else: the skipped rows left no trace, only the parents of the written files.
    want["node_modules"] = want["node_modules/npm"] = want["node_modules/npm/bin"] = "<dir>";
    EXPECT_EQ(tree, want);
    EXPECT_EQ(treeOutside(t.path(), dest), (std::map<std::string, std::string>{}));
}

// Pure name handling, for both path styles on every build.
TEST(Unzip, EntryTargetTable) {
    using namespace std::string_literals;
    const auto W = PathStyle::windows, P = PathStyle::posix;
    struct Case {
        std::string stored;
        int strip;
        PathStyle style;
        const char* want;  // "" = skipped
    } cases[] = {
        // Stripping and cleaning.
        {"top/a/../b.txt", 1, P, "/d/b.txt"},
        {"top//sub/./f", 1, P, "/d/sub/f"},
        {"top/", 1, P, ""},
        {"top/sub/", 2, P, ""},
        {"a/b/c", 2, P, "/d/c"},
        {"a/b/c", 0, P, "/d/a/b/c"},
        {"", 0, P, ""},
        {"/top/x", 1, P, "/d/top/x"},
        {"/top/x", 1, W, "C:\\d\\top\\x"},
        // "\" is one element when stripping, a separator on disk.
        {"top\\a\\b.txt", 1, P, ""},
        {"top\\a\\b.txt", 0, P, "/d/top/a/b.txt"},
        {"top\\a\\b.txt", 0, W, "C:\\d\\top\\a\\b.txt"},
        // ".." anywhere.
        {"../evil", 0, P, ""},
        {"a/../../evil", 0, P, ""},
        {"..\\evil", 0, W, ""},
        {"a\\..\\..\\evil", 0, W, ""},
        {"top/..\\..\\evil", 1, W, ""},
        {"notes..txt", 0, P, ""},
        {"...", 0, W, ""},
        // Absolute, drive and UNC shapes stay under dest or are skipped.
        {"/etc/evil", 0, P, "/d/etc/evil"},
        {"/etc/evil", 0, W, "C:\\d\\etc\\evil"},
        {"\\evil", 0, W, "C:\\d\\evil"},
        {"\\evil", 0, P, "/d/evil"},
        {"\\\\host\\share\\evil", 0, W, "C:\\d\\host\\share\\evil"},
        {"//host/share/evil", 0, W, "C:\\d\\host\\share\\evil"},
        {"//host/share/evil", 0, P, "/d/host/share/evil"},
        {"C:evil", 0, W, ""},
        {"C:\\evil", 0, W, ""},
        {"C:/evil", 0, W, ""},
        {"top/C:/evil", 1, W, ""},
        {"C:evil", 0, P, "/d/C:evil"},
        // Windows: alternate data streams and device names, in any case, with extension or trailing dots/spaces.
        {"file.txt:stream", 0, W, ""},
        {"dir/x:y", 0, W, ""},
        {"CON", 0, W, ""},
        {"aux.txt", 0, W, ""},
        {"dir/NUL", 0, W, ""},
        {"com1.log", 0, W, ""},
        {"LPT9", 0, W, ""},
        {"Con .txt", 0, W, ""},
        {"nul.", 0, W, ""},
        {"prn  ", 0, W, ""},
        {"top/lpt1/x", 1, W, ""},
        {"CON", 0, P, "/d/CON"},
        {"console", 0, W, "C:\\d\\console"},
        {"com10", 0, W, "C:\\d\\com10"},
        {"com0", 0, W, "C:\\d\\com0"},
        {"auxiliary.txt", 0, W, "C:\\d\\auxiliary.txt"},
        {"ok/fine.txt", 0, W, "C:\\d\\ok\\fine.txt"},
        // Windows: the superscript port numbers, the console and clock devices.
        {"COM\u00b9", 0, W, ""},
        {"top/lpt\u00b2.txt", 1, W, ""},
        {"Com\u00b3 .log", 0, W, ""},
        {"com\u00b4", 0, W, "C:\\d\\com\u00b4"},
        {"CONIN$", 0, W, ""},
        {"dir/conout$.txt", 0, W, ""},
        {"CLOCK$", 0, W, ""},
        {"CONIN", 0, W, "C:\\d\\CONIN"},
        {"COM\u00b9", 0, P, "/d/COM\u00b9"},
        // Windows: characters no file name holds there; Linux takes them.
        {"what?.txt", 0, W, ""},
        {"a<b", 0, W, ""},
        {"a>b", 0, W, ""},
        {"say\"hi\"", 0, W, ""},
        {"x|y", 0, W, ""},
        {"star*", 0, W, ""},
        {"tab\there", 0, W, ""},
        {"what?.txt", 0, P, "/d/what?.txt"},
        // A NUL would cut the name short on disk, writing over another file: skipped everywhere.
        {"top/agent/package.json\0.txt"s, 1, P, ""},
        {"top/agent/package.json\0.txt"s, 1, W, ""},
        {"\0"s, 0, P, ""},
        {"\0"s, 0, W, ""},
        {"a\0/b"s, 0, P, ""},
        {"a\0/b"s, 0, W, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " strip " + std::to_string(c.strip) + (c.style == W ? " windows" : " posix"));
        const std::string dest = c.style == W ? "C:\\d" : "/d";
        EXPECT_EQ(entryTarget(dest, c.stored, c.strip, c.style), c.want);
    }
}

// An archive naming an entry with a NUL in it: that entry is skipped, the others written.
TEST(Unzip, NulInNameSkipped) {
    TempDir t;
    ASSERT_TRUE(test::succeeded(unzip(zipFixture("nul_name.zip"), t.path(), 1, "Extraction", Progress().band(0, 100))));
    EXPECT_EQ(treeOf(t.path()), (std::map<std::string, std::string>{{"agent", "<dir>"}, {"agent/package.json", "{\"name\":\"agent\"}"}}));
}

// Whatever the archive names, nothing outside dest changes.
TEST(Unzip, HostileNamesStayInside) {
    for (int strip : {0, 1}) {
        SCOPED_TRACE(strip);
        TempDir t;
        ASSERT_TRUE(test::succeeded(makeDirs(t / "outer/inner")));
        ASSERT_TRUE(test::succeeded(writeFile(t / "outer/sentinel.txt", "keep")));
        const std::string dest = t / "outer/inner/dest";
        const auto before = treeOutside(t.path(), dest);
        TempDir logDir;
        ASSERT_TRUE(test::succeeded(
            unzip(zipFixture("hostile.zip"), dest, strip, "Extraction", Progress().band(0, 100), SetupLog(logDir.path()))));
        EXPECT_EQ(treeOutside(t.path(), dest), before);
        // Each entry left out is named for support; the one written is not.
        std::string log;
        ASSERT_TRUE(test::succeeded(readFile(logDir / kLogName, log)));
        // Stripping the first element takes a leading ".." with it: those two land inside then.
        std::vector<std::string> skippedNames = {"top/..\\..\\evil15"};
        if (strip == 0) skippedNames.insert(skippedNames.end(), {"../evil1", "a/../../evil3"});
        for (const std::string& skipped : skippedNames)
            EXPECT_NE(log.find("entrée de l'archive ignorée : " + skipped + "\n"), std::string::npos) << skipped;
        EXPECT_EQ(log.find("ok/fine.txt"), std::string::npos);
        EXPECT_FALSE(exists("/tmp/krv-zipslip-abs"));
        EXPECT_EQ(slurp(strip == 0 ? dest + "/ok/fine.txt" : dest + "/fine.txt"), "hostile ok/fine.txt");
#ifdef _WIN32
        // Nothing that Windows would read as a device or a stream was written.
        for (const auto& [rel, data] : treeOf(dest)) {
            SCOPED_TRACE(rel);
            EXPECT_EQ(rel.find(':'), std::string::npos);
            for (const char* device : {"hostile CON", "hostile aux", "hostile com1", "hostile COM\u00b9", "hostile lpt\u00b3",
                                       "hostile conout$", "hostile CLOCK$", "hostile what?", "hostile a<b", "hostile tab"})
                EXPECT_EQ(data.find(device), std::string::npos) << device;
        }
#endif
    }
}

TEST(Unzip, CorruptedEntryStopsAndKeepsEarlierFiles) {
    TempDir t;
    const Error e = unzip(zipFixture("corrupt.zip"), t.path(), 1, "Extraction", Progress().band(36, 55));
    ASSERT_TRUE(test::failed(e));
    EXPECT_NE(e.text.find("top/big.txt"), std::string::npos) << e.text;
    EXPECT_EQ(slurp(t / "first.txt"), "first");
    EXPECT_FALSE(exists(t / "last.txt"));
}

TEST(Unzip, StepsEveryFortyWrittenEntries) {
    struct Case {
        const char* archive;
        size_t count;
        std::vector<size_t> indices;
    } cases[] = {
        {"steps_file_first.zip", 81, {0, 40, 80}},
        {"steps_top_folder.zip", 101, {40, 80}},
        // A folder at 40 and a skipped name at 80: only the file at 120 reports.
        {"steps_gaps.zip", 130, {120}},
        {"steps_few.zip", 39, {0}},
        {"empty.zip", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir t;
        StepRecorder rec;
        ASSERT_TRUE(test::succeeded(unzip(zipFixture(c.archive), t.path(), 1, "Extraction du logiciel", rec.progress().band(36, 55))));
        const auto steps = rec.steps();
        ASSERT_EQ(steps.size(), c.indices.size());
        for (size_t k = 0; k < steps.size(); ++k) {
            EXPECT_EQ(steps[k].phase, "Extraction du logiciel");
            EXPECT_EQ(steps[k].percent, 36 + (19.0 * c.indices[k]) / c.count);
            EXPECT_LT(steps[k].percent, 55);
            EXPECT_EQ(steps[k].detail, "");
            EXPECT_EQ(steps[k].kind, StepKind::progress);
            EXPECT_EQ(steps[k].error, "");
        }
    }
    // A folder as entry 0 sends nothing even though 0 is a multiple of 40.
    TempDir t;
    StepRecorder rec;
    ASSERT_TRUE(test::succeeded(unzip(zipFixture("steps_few.zip"), t.path(), 2, "x", rec.progress())));
    EXPECT_TRUE(rec.steps().empty());
}

TEST(Unzip, BackslashAndLeadingSlashNames) {
    struct Case {
        int strip;
        std::map<std::string, std::string> want;
    } cases[] = {
        {0, {{"top", "<dir>"}, {"top/a", "<dir>"}, {"top/a/b.txt", "backslash"}, {"top/x", "rooted"}}},
        {1, {{"top", "<dir>"}, {"top/x", "rooted"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strip);
        TempDir t;
        ASSERT_TRUE(test::succeeded(unzip(zipFixture("separators.zip"), t.path(), c.strip, "x", Progress().band(0, 100))));
        EXPECT_EQ(treeOf(t.path()), c.want);
    }
}

TEST(Unzip, ReExtractingOverwritesAndKeepsOthers) {
    TempDir t;
    ASSERT_TRUE(test::succeeded(unzip(zipFixture("py_deflated.zip"), t.path(), 0, "x", Progress().band(0, 100))));
    const auto first = treeOf(t.path());
    ASSERT_TRUE(test::succeeded(writeFile(t / "top/readme.txt", std::string(100000, 'z'))));  // longer: must be truncated
    ASSERT_TRUE(test::succeeded(writeFile(t / "top/mine.txt", "user file")));
    ASSERT_TRUE(test::succeeded(unzip(zipFixture("py_deflated.zip"), t.path(), 0, "x", Progress().band(0, 100))));
    auto want = first;
    want["top/mine.txt"] = "user file";
    EXPECT_EQ(treeOf(t.path()), want);
}

TEST(Unzip, ExtractsByteIdenticalFromManyWriters) {
    struct Case {
        const char* archive;
        int strip;
        const char* source;
    } cases[] = {
        {"py_deflated.zip", 0, "src"},          {"py_stored.zip", 0, "src"},
        {"py_zip64.zip", 0, "src"},             {"py_descriptors.zip", 0, "src"},
        {"infozip.zip", 0, "src"},              {"infozip_stored.zip", 0, "src"},
        {"infozip_stream.zip", 0, "src"},       {"node.zip", 1, "node-src/node-v22.20.0-win-x64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir t;
        const std::string dest = t / "new/deeper";  // need not exist
        ASSERT_TRUE(test::succeeded(unzip(zipFixture(c.archive), dest, c.strip, "x", Progress().band(0, 100))));
        const auto want = treeOf(zipFixture(c.source));
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(treeOf(dest), want);
    }
}

TEST(Unzip, FailuresCarryTheUnderlyingError) {
    TempDir t;
    struct Case {
        const char* name;
        std::string src;
    } readerErrors[] = {{"missing", t / "absent.zip"}, {"not a zip", zipFixture("not_a_zip.zip")}};
    for (const auto& c : readerErrors) {
        SCOPED_TRACE(c.name);
        ZipReader zip;
        const Error want = zip.open(c.src);
        ASSERT_TRUE(want);
        EXPECT_EQ(unzip(c.src, t / "out", 0, "x", Progress().band(0, 100)).text, want.text);
        EXPECT_FALSE(exists(t / "out"));
    }

    // An entry that cannot be opened ends the run; what came before stays.
    const std::string enc = t / "enc";
    EXPECT_EQ(unzip(zipFixture("encrypted.zip"), enc, 1, "x", Progress().band(0, 100)).text,
              "entrée chiffrée non prise en charge : top/secret.txt");
    EXPECT_EQ(slurp(enc + "/plain.txt"), "plain");
    EXPECT_EQ(unzip(zipFixture("bzip2.zip"), t / "bz", 1, "x", Progress().band(0, 100)).text,
              "méthode de compression 12 non prise en charge : top/b.txt");

    // A target file that cannot be created (a folder holds its name).
    const std::string blocked = t / "blocked";
    ASSERT_TRUE(test::succeeded(makeDirs(blocked + "/top/readme.txt")));
    const Error e = unzip(zipFixture("py_deflated.zip"), blocked, 0, "x", Progress().band(0, 100));
    ASSERT_TRUE(test::failed(e));
    EXPECT_NE(e.text.find("readme.txt"), std::string::npos) << e.text;

    // A folder that cannot be created (a file holds its name).
    const std::string clash = t / "clash";
    ASSERT_TRUE(test::succeeded(makeDirs(clash)));
    ASSERT_TRUE(test::succeeded(writeFile(clash + "/top", "a file")));
    EXPECT_TRUE(test::failed(unzip(zipFixture("py_deflated.zip"), clash, 0, "x", Progress().band(0, 100))));
    EXPECT_EQ(slurp(clash + "/top"), "a file");

    // Folders known only by their attributes are made as folders.
    ASSERT_TRUE(test::succeeded(unzip(zipFixture("folder_attrs.zip"), t / "attrs", 1, "x", Progress().band(0, 100))));
    EXPECT_TRUE(isDirectory(t / "attrs/unixdir"));
    EXPECT_TRUE(isDirectory(t / "attrs/dosdir"));
    EXPECT_EQ(slurp(t / "attrs/file"), "file");
}
