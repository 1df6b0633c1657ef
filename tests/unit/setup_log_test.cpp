#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/setup_log.h"
#include "test_support.h"

using namespace krv;

namespace {

std::string readLog(const std::string& path) {
    std::string text;
    ignore(readFile(path, text));
    return text;
}

std::vector<std::string> logLines(const std::string& path) {
    std::vector<std::string> out;
    const std::string text = readLog(path);
    for (std::string_view l : splitLines(text))
        if (!l.empty()) out.emplace_back(l);
    return out;
}

}  // namespace

TEST(SetupLog, TwoRunsAppendToOneFileInTheTemporaryFolder) {
    test::TempDir tmp;
    SetupLog(tmp.path()).start("premier", {"-silent", "-dir", "C:\\a b"});
    SetupLog(tmp.path()).start("second", {});
    const auto lines = logLines(tmp / kLogName);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("mode premier | arguments : -silent -dir \"C:\\a b\""), std::string::npos) << lines[0];
    // The setup's own version first, then the product's it installs.
    EXPECT_NE(lines[0].find("KRV Stage Forge Setup 1.7.6.0 | produit 1.5.1 | "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("mode second | arguments : (aucun)"), std::string::npos) << lines[1];
    // "2026-12-15T08:30:00Z  text"
    EXPECT_EQ(lines[0].size() > 22 && lines[0][4] == '-' && lines[0][10] == 'T' && lines[0][19] == 'Z', true) << lines[0];
}

// The run's own log gets the program lines: the one in the context, not one found elsewhere.
TEST(SetupLog, AFailedRunLeavesTheCommandAndTheErrorStep) {
    test::TempDir tmp, other;
    RunContext ctx = test::contextIn(other.path(), test::processSearchPath());
    ctx.log = SetupLog(tmp.path());
    const std::string tool = test::toolPath("print_args");
    const RunResult r = run(ctx, tool, {"exit", "3"});
    ASSERT_EQ(r.error.text, "exit status 3");
    EXPECT_FALSE(exists(joinPath({ctx.temp, kLogName})));
    std::vector<step> seen;
    const Progress progress = loggedProgress(Progress([&](const step& s) { seen.push_back(s); }), ctx.log);
    progress.say("Installation des fichiers…", 36, "Décompression");
    progress.send(errorStep("Installation des composants impossible (server) : npm ERR! 404\n"));
    EXPECT_EQ(seen.size(), 2u);  // the page still gets every step

    const auto lines = logLines(tmp / kLogName);
    ASSERT_EQ(lines.size(), 3u) << readLog(tmp / kLogName);
    const std::string& ran = lines[0];
    EXPECT_NE(ran.find(findCommand(ctx, tool)), std::string::npos) << ran;  // the full path
    EXPECT_NE(ran.find(" exit 3 | exit status 3 | sortie : exiting"), std::string::npos) << ran;
    EXPECT_NE(lines[1].find("36 % | Installation des fichiers… | Décompression"), std::string::npos) << lines[1];
    // An error with a line break stays one line.
    EXPECT_NE(lines[2].find("erreur | Installation des composants impossible (server) : npm ERR! 404"), std::string::npos)
        << lines[2];
}

// The temporary folder's log and one named with "-log" keep the same bound, each with its
// previous file beside it.
TEST(SetupLog, StaysWithinItsBoundAndKeepsOnePreviousFile) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "-log file" : "temporary folder");
        test::TempDir tmp;
        const int64_t limit = 4096;
        const SetupLog log = named ? SetupLog::inFile(tmp / "journal.txt", limit) : SetupLog(tmp.path(), limit);
        for (int i = 0; i < 1000; ++i) log.line("ligne " + std::to_string(i) + std::string(40, '.'));
        const std::string current = named ? tmp / "journal.txt" : tmp / kLogName;
        const std::string previous = named ? tmp / "journal.old.txt" : tmp / kPreviousLogName;
        EXPECT_LE(fileSize(current), limit);
        EXPECT_LE(fileSize(previous), limit);
        EXPECT_GT(fileSize(previous), limit / 2);
        const auto now = logLines(current), before = logLines(previous);
        ASSERT_FALSE(now.empty());
        ASSERT_FALSE(before.empty());
        EXPECT_NE(now.back().find("ligne 999."), std::string::npos);
        // Nothing lost between the two files, and only the newest lines kept.
        const auto number = [](const std::string& l) { return std::stoi(l.substr(l.find("ligne ") + 6)); };
        EXPECT_EQ(number(before.back()) + 1, number(now.front()));
        EXPECT_GT(number(before.front()), 0);
    }
}

// One line per phase: the throttled repeats of a download or an extraction reach the page only.
TEST(SetupLog, RepeatStepsLeaveNoLine) {
    test::TempDir tmp;
    const SetupLog log(tmp.path(), kLogLimit);
    int delivered = 0;
    const Progress progress = loggedProgress(Progress([&](const step&) { ++delivered; }), log);
    progress.say("Téléchargement du logiciel…", 5, "Source : https://127.0.0.1");
    for (int mib = 1; mib <= 50; ++mib) progress.tick("Téléchargement du logiciel — " + std::to_string(mib) + " Mo", 5 + mib * 0.5);
    progress.say("Installation des fichiers…", 36, "Décompression");
    progress.tick("Installation des fichiers…", 40);
    EXPECT_EQ(delivered, 53);
    const auto lines = logLines(tmp / kLogName);
    ASSERT_EQ(lines.size(), 2u) << readLog(tmp / kLogName);
    EXPECT_NE(lines[0].find("étape 5 % | Téléchargement du logiciel…"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("étape 36 % | Installation des fichiers…"), std::string::npos) << lines[1];
}

// Whatever stands in the log's way, a line is dropped without a word and nothing that is not
// the log is renamed or written: a small limit makes every line try to rotate.
TEST(SetupLog, AnUnwritableLogNeverStopsTheCallerNorTouchesAnythingElse) {
    test::TempDir tmp;
    const std::string theirs = joinPath({tmp / kLogName, "leur fichier.txt"});
    ASSERT_TRUE(test::succeeded(makeDirs(pathDir(theirs))));
    ASSERT_TRUE(test::succeeded(writeFile(theirs, "à garder", 0644)));
    const auto before = test::treeOf(tmp.path());
    const SetupLog log(tmp.path(), 16);
    for (int i = 0; i < 3; ++i) log.line("rien " + std::to_string(i));
    log.sent(progressStep("x", 1, ""));
    EXPECT_EQ(test::treeOf(tmp.path()), before);

    // No folder at all: nothing lands under the current folder either.
    test::TempDir cwd;
    test::ScopedCwd in(cwd.path());
    const SetupLog nowhere("", kLogLimit);
    nowhere.line("rien");
    EXPECT_TRUE(test::treeOf(cwd.path()).empty());
}
