/*
 * Checks which running programs stopApp ends for a given installation folder, using real processes
 * rather than a simulated list. The fixture copies one small program under several names and
 * starts it with Node.js-like arguments; each copy keeps rewriting its own beat file, so a moving
 * beat means alive and a still one means ended. A test must see the beats move before it calls
 * stopApp, or a program that never started would pass for one that was ended. The nodeScript table
 * covers separately how a script is picked out of a command line.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/product.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "integration/stop_app.h"
#include "test_support.h"

using namespace krv;

namespace {

// The first element is the program itself and is never the script. In the third row -r takes
// "dotenv/config" and --import takes "x.mjs", which leaves index.js; with -e or --print the result
// is empty even if a file name follows.
TEST(NodeScript, TheFirstArgumentThatIsNoOption) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {"script first", {"node", "server\\index.js", "--port", "80"}, "server\\index.js"},
        {"options before it", {"node", "--stack-size=900", "--trace-warnings", "index.js"}, "index.js"},
        {"an option's value is no script", {"node", "-r", "dotenv/config", "--import", "x.mjs", "index.js"}, "index.js"},
        {"after --, even with a dash", {"node", "--", "-script.js"}, "-script.js"},
        {"inline code runs no script", {"node", "-e", "require('C:/x.js')"}, ""},
        {"printed code neither", {"node", "--print", "1", "index.js"}, ""},
        {"no arguments", {"node"}, ""},
        {"nothing read", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nodeScript(c.args), c.want);
    }
}

// A failed read is ignored because the file may not exist yet; beating() treats empty text as no
// sign of life.
std::string beatOf(const std::string& file) {
    std::string text;
    ignore(readFile(file, text));
    return text;
}

// For each beat file, whether its count moved while they were watched together (until all moved,
// or for seconds at most).
std::vector<bool> beating(const std::vector<std::string>& files, int seconds) {
    // The starting values are read before any wait, so only a change made during this call counts,
    // not beats written earlier.
    std::vector<std::string> first;
    for (const std::string& f : files) first.push_back(beatOf(f));
    std::vector<bool> moved(files.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // With no files the count is zero and the loop ends at once. The deadline is tested between
    // rounds, so a call can overrun it by one pause and its reads.
    while (std::count(moved.begin(), moved.end(), false) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string beat = beatOf(files[i]);
            // Once true, an entry stays true. Empty text is skipped, since a read may catch the
            // file just as it is being rewritten; going from empty to a first beat does count as
            // movement.
            moved[i] = moved[i] || (!beat.empty() && beat != first[i]);
        }
    }
    return moved;
}

// A busy machine may take a while to let a program beat.
bool beats(const std::string& file) { return beating({file}, 20)[0]; }

#ifdef _WIN32
const char* const kNode = "node.exe";
#else
const char* const kNode = "node";
#endif

// Real programs (the sleeper tool under the names that matter, given a Node.js command line),
// started from an installation, from a sibling "… Beta" installation and from elsewhere; each
// rewrites a beat file while it runs.
class StopApp : public ::testing::Test {
protected:
    // The scripts hold only a comment: the sleeper plays Node.js and what matters is where the
    // paths lead, not what the files contain.
    void SetUp() override {
        ASSERT_TRUE(test::succeeded(readFile(test::toolPath("sleeper"), sleeper)));
        for (const std::string& d : {dir, beta})
            ASSERT_TRUE(test::succeeded(makeDirs(joinPath({d, "server"}))) &&
                        test::succeeded(writeFile(joinPath({d, "server", "index.js"}), "//", 0644)) &&
                        test::succeeded(makeDirs(joinPath({d, "agent"}))));
        ASSERT_TRUE(test::succeeded(makeDirs(tools)) && test::succeeded(writeFile(joinPath({tools, "x.js"}), "//", 0644)));
    }
    void TearDown() override {
        // What a failed case left running would end with its own time limit; this ends it now.
        const std::string root = resolvedPath(t.path());
        endProcesses({kAppExe, kNode, "outil.exe"},
                            [&](const RunningProcess& p) { return pathWithin(root, resolvedPath(p.image)); });
    }

    // Starts a copy of the sleeper at exe, in workDir, with nodeArgs before its own; its beats go to beat.
    bool start(const std::string& exe, const std::vector<std::string>& nodeArgs, const std::string& workDir,
               const std::string& beat) {
        // An existing copy is reused: several programs share the Node.js in tools, and writing
        // over an executable that is already running would fail.
        if (!exists(exe) && (!makeDirs(pathDir(exe)).ok() || !writeFile(exe, sleeper, 0755).ok())) return false;
        std::vector<std::string> args = nodeArgs;
        // The sleeper's own arguments go last, so that a script in nodeArgs remains the first
        // argument that is no option.
        args.insert(args.end(), {"60", beat});
        return startDetached(exe, args, workDir, Show::hidden).ok();
    }

    // Declared first because the members below are initialised from it, in order of declaration.
    test::TempDir t;
    std::string sleeper;
    RunContext ctx = test::contextIn(t.path(), test::processSearchPath());
    const std::string dir = joinPath({resolvedPath(t.path()), "KRV Stage Forge"});
    // The path of dir is a plain string prefix of this one, so a comparison that ignores folder
    // boundaries would end the Beta programs too.
    const std::string beta = dir + " Beta";
    const std::string tools = joinPath({resolvedPath(t.path()), "outils"});
};

TEST_F(StopApp, EndsWhatRunsFromTheFolderByFinalNamesAndWaitsForItsEnd) {
    const std::string node = joinPath({tools, kNode}), script = joinPath({dir, "server", "index.js"});
    struct Program {
        const char* name;
        std::string exe;
        std::vector<std::string> nodeArgs;
        std::string workDir;
        bool ended;
    };
    // Relative scripts count from the working folder: from t.path(), "KRV Stage
    // Forge/server/index.js" leads into dir and is ended, while the same path under "KRV Stage
    // Forge Beta" is spared.
    std::vector<Program> programs = {
        {"the application in the folder", joinPath({dir, kAppExe}), {}, t.path(), true},
        {"Node.js in the folder", joinPath({dir, "runtime", "node", kNode}), {}, t.path(), true},
        {"a Node.js elsewhere running the folder's script", node, {"--stack-size=900", script}, t.path(), true},
        {"a script relative to a working folder outside", node, {joinPath({"KRV Stage Forge", "server", "index.js"})},
         t.path(), true},
        {"a working folder in the folder, the script elsewhere", node, {joinPath({tools, "x.js"})},
         joinPath({dir, "agent"}), true},
        {"the application of the Beta copy", joinPath({beta, kAppExe}), {}, t.path(), false},
        {"a Node.js running the Beta copy's script from there", node, {joinPath({beta, "server", "index.js"})}, beta, false},
        {"the Beta script, relative", node, {joinPath({"KRV Stage Forge Beta", "server", "index.js"})}, t.path(), false},
        {"the folder as a later argument only", node, {joinPath({tools, "x.js"}), script}, t.path(), false},
        {"another program in the folder", joinPath({dir, "outil.exe"}), {}, t.path(), false},
        {"an application of the same name elsewhere", joinPath({tools, kAppExe}), {}, t.path(), false},
    };
#ifdef _WIN32
    std::string forward = script;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    programs.push_back({"the script with forward slashes", node, {forward}, t.path(), true});
    std::string upper = script;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    programs.push_back({"the script in capitals", node, {upper}, t.path(), true});
    RunResult shortName = run(ctx, test::toolPath("short_path"), {dir});
    ASSERT_TRUE(test::succeeded(shortName.error));
    // Where the volume gives no short names the two rows below would merely repeat the long path,
    // so the test stops here instead.
    ASSERT_NE(shortName.output, dir);
    programs.push_back({"the script by the folder's short name", node, {shortName.output + "\\server\\index.js"}, t.path(), true});
    programs.push_back({"a working folder by its short name", node, {joinPath({tools, "x.js"})}, shortName.output, true});
#else
    // The link points to the parent of dir, so the text of a path through it never starts with
    // dir.
    ASSERT_EQ(0, ::symlink(t.path().c_str(), (t / "lien").c_str()));
    programs.push_back({"the script through a link", node, {joinPath({t / "lien", "KRV Stage Forge", "server", "index.js"})},
                        t.path(), true});
    programs.push_back({"a working folder reached through a link", node, {"x.js"}, joinPath({t / "lien", "KRV Stage Forge"}), true});
#endif
    // Runs parallel to programs: the same index gives a program and its beat file.
    std::vector<std::string> files;
    for (size_t i = 0; i < programs.size(); ++i) {
        files.push_back(t / ("p" + std::to_string(i) + ".beat"));
        ASSERT_TRUE(start(programs[i].exe, programs[i].nodeArgs, programs[i].workDir, files.back())) << programs[i].name;
    }
    const std::vector<bool> before = beating(files, 20);
    for (size_t i = 0; i < files.size(); ++i) ASSERT_TRUE(before[i]) << programs[i].name << " did not start";

    stopApp(ctx, dir);
    // No wait here: those it ended are gone when it returns, and write nothing more.
    std::vector<bool> after = beating(files, 3);
    for (size_t i = 0; i < files.size(); ++i) {
        // A survivor may just be slow on a loaded machine, so it gets up to 20 seconds more before
        // it is reported as ended.
        if (!after[i] && !programs[i].ended) after[i] = beats(files[i]);
        EXPECT_EQ(after[i], !programs[i].ended) << programs[i].name;
    }
}

// Guards against an empty folder being taken as a prefix of every path, which would end the
// application wherever it runs.
TEST_F(StopApp, AnEmptyFolderEndsNothing) {
    const std::string beat = t / "app.beat";
    ASSERT_TRUE(start(joinPath({dir, kAppExe}), {}, t.path(), beat));
    ASSERT_TRUE(beats(beat));
    stopApp(ctx, "");
    // beats() takes a new starting value, so this needs a beat written after stopApp returned.
    EXPECT_TRUE(beats(beat));
}

}  // namespace
