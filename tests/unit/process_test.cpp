#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "test_support.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <tlhelp32.h>

#include "import_patch.h"
#else
#include <dirent.h>
#include <unistd.h>
#endif

using namespace krv;

namespace {

std::string printArgs() { return test::toolPath("print_args"); }

std::vector<std::string> hexLines(const std::string& output) {
    std::vector<std::string> out;
    auto lines = splitLines(output);
    if (lines.back().empty()) lines.pop_back();  // the final line break ends a line, not starts one
    for (const std::string_view line : lines) {
        std::string bytes;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
        out.push_back(bytes);
    }
    return out;
}


}  // namespace

TEST(ExitStatusText, DecimalBelow65536ThenHex) {
    struct Case {
        uint32_t code;
        const char* want;
    } cases[] = {
        {1, "exit status 1"},
        {3, "exit status 3"},
        {255, "exit status 255"},
        {65535, "exit status 65535"},
        {65536, "exit status 0x10000"},
        {0xC0000005u, "exit status 0xc0000005"},
        {0xFFFFFFFFu, "exit status 0xffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(exitStatusText(c.code), c.want);
    }
}

// What ends a wait for a handed-over status: a whole line, at a line's start.
TEST(HoldsLine, OnlyAWholeLineStartingWithIt) {
    const struct {
        const char* output;
        bool want;
    } cases[] = {
        {"", false},
        {"krv-statut 0\n", true},
        {"Erreur : x\r\nkrv-statut 8\r\n", true},
        {"krv-statut 3", false},  // the line is not over yet
        {"a krv-statut 1\n", false},
        {"krv-stat\nut 1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(holdsLine(c.output, "krv-statut "), c.want);
    }
}

TEST(QuoteWindowsArg, RulesThatCommandLineToArgvWReverses) {
    struct Case {
        const char* name;
        std::string arg, want;
    } cases[] = {
        {"plain", "query", "query"},
        {"empty", "", "\"\""},
        {"space", "a b", "\"a b\""},
        {"tab", "a\tb", "\"a\tb\""},
        {"backslashes without space stay literal", "C:\\Apps\\x\\", "C:\\Apps\\x\\"},
        {"trailing backslash doubled before the closing quote", "C:\\Apps\\KRV Stage Forge\\",
         "\"C:\\Apps\\KRV Stage Forge\\\\\""},
        {"two trailing backslashes", "a b\\\\", "\"a b\\\\\\\\\""},
        {"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"quote alone", "\"", "\"\\\"\""},
        {"backslashes before a quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"backslashes inside stay", "C:\\a b\\c", "\"C:\\a b\\c\""},
        {"non-ASCII untouched", "Am\xC3\xA9lie\xE2\x80\x99s", "Am\xC3\xA9lie\xE2\x80\x99s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoteWindowsArg(c.arg), c.want);
    }
    EXPECT_EQ(windowsCommandLine("C:\\Windows\\system32\\reg.exe", {"add", "", "a b"}),
              "\"C:\\Windows\\system32\\reg.exe\" add \"\" \"a b\"");
}

// What CommandLineToArgvW gives for lines other programs write, and for every line we write.
TEST(WindowsArgs, SplitAsCommandLineToArgvW) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string line;
        Args want;
    } cases[] = {
        {"quoted program, no escapes in it", "\"C:\\Program Files\\nodejs\\node.exe\" server\\index.js",
         {"C:\\Program Files\\nodejs\\node.exe", "server\\index.js"}},
        {"bare program, tabs and runs of spaces", "node.exe\t a.js  \t--x", {"node.exe", "a.js", "--x"}},
        {"forward slashes untouched", "node C:/Users/Zo/KRV/server/index.js", {"node", "C:/Users/Zo/KRV/server/index.js"}},
        {"a quoted part inside an argument", "node C:/\"KRV Stage Forge\"/a.js", {"node", "C:/KRV Stage Forge/a.js"}},
        {"a backslash before a quote escapes it", "node C:\\\"KRV a.js", {"node", "C:\"KRV", "a.js"}},
        {"odd backslashes escape a quote", "node a\\\\\\\"b", {"node", "a\\\"b"}},
        {"even backslashes end in a delimiter", "node \"a\\\\\" b", {"node", "a\\", "b"}},
        {"unclosed quote runs to the end", "node \"a b", {"node", "a b"}},
        {"program alone", "node", {"node"}},
        {"empty quoted argument", "node \"\" x", {"node", "", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowsArgs(c.line), c.want);
    }
    const Args written = {"", "a b", "C:\\Apps\\KRV Stage Forge\\", "say \"hi\"", "a\\\\\"b", "\\\"", "\t", "x\\"};
    Args want = {"C:\\Program Files\\nodejs\\node.exe"};
    want.insert(want.end(), written.begin(), written.end());
    EXPECT_EQ(windowsArgs(windowsCommandLine(want[0], written)), want);
}

TEST(Run, ArgumentsArriveOneByOne) {
    const std::vector<std::string> args = {
        "plain",
        "",
        "two words",
        " leading and trailing ",
        "tab\there",
        "\"",
        "say \"hi\"",
        "C:\\Apps\\KRV Stage Forge\\",
        "C:\\Apps\\KRV Stage Forge\\\\",
        "\\\\server\\share\\",
        "no\\space\\trailing\\",
        "a\\\\\"b",
        "\\\"",
        "C:\\Users\\Am\xC3\xA9lie\\l\xE2\x80\x99\xC3\xA9t\xC3\xA9",
        "%PATH% & | < > ^ ' ;",
        "-silent",
    };
    std::vector<std::string> withMode = {"args"};
    withMode.insert(withMode.end(), args.begin(), args.end());
    const RunResult r = run(test::toolsContext(), printArgs(), withMode);
    ASSERT_TRUE(test::succeeded(r.error)) << r.error.text << "\n" << r.output;
    const std::vector<std::string> got = hexLines(r.output);
    ASSERT_EQ(got.size(), args.size()) << r.output;
    for (size_t i = 0; i < args.size(); ++i) {
        SCOPED_TRACE(hexLower(args[i]));
        EXPECT_EQ(got[i], args[i]);
    }
}

TEST(Run, OutputAndErrorInArrivalOrder) {
    const RunResult r = run(test::toolsContext(), printArgs(), {"interleave"});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
    EXPECT_EQ(r.output, "out1\nerr1\nout2\nerr2\n");
}

TEST(Run, LargeOutputOnBothStreamsIsCollectedWhole) {
    // More than any pipe buffer on both streams: a runner that waits before reading would hang.
    const RunResult r = run(test::toolsContext(), printArgs(), {"flood", "1000000"});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
    EXPECT_EQ(r.output.size(), 2000000u);
}

TEST(Run, StandardInputIsEmpty) {
    const RunResult r = run(test::toolsContext(), printArgs(), {"stdin"});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
    EXPECT_EQ(r.output, "0");
}

TEST(Run, NonZeroExitKeepsOutput) {
    struct Case {
        uint32_t code;
        const char* want;
    } cases[] = {
        {3, "exit status 3"},
        {255, "exit status 255"},
#ifdef _WIN32
        // Only Windows carries more than 8 bits of exit code.
        {65535, "exit status 65535"},
        {0xC0000005u, "exit status 0xc0000005"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const RunResult r = run(test::toolsContext(), printArgs(), {"exit", std::to_string(c.code)});
        EXPECT_EQ(r.error.text, c.want);
        EXPECT_EQ(r.output, "exiting\n");
    }
    const RunResult unknown = run(test::toolsContext(), printArgs(), {"no such mode"});
    EXPECT_EQ(unknown.error.text, "exit status 2");
    EXPECT_EQ(unknown.output, "print_args: unknown mode\n");
}

// A time limit changes nothing for a child that ends in time: same output, same status.
TEST(RunChild, WithinItsTimeLimitAsWithout) {
    const std::vector<std::string> cases[] = {{"interleave"}, {"flood", "1000000"}, {"exit", "3"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        std::string path;
        const RunResult limited = runChild(test::toolsContext(), "", printArgs(), args, {}, path, {}, std::chrono::seconds(60));
        const RunResult free = run(test::toolsContext(), printArgs(), args);
        EXPECT_EQ(limited.output, free.output);
        EXPECT_EQ(limited.error.text, free.error.text);
        EXPECT_EQ(limited.exitCode, free.exitCode);
    }
}

TEST(RunChild, PastItsTimeLimitEnded) {
    test::TempDir dir;
    const std::string sleeper = test::toolPath("sleeper"), beat = dir / "beat";
    std::string path;
    const auto start = std::chrono::steady_clock::now();
    const RunResult r =
        runChild(test::toolsContext(), "", sleeper, {"60", beat}, {}, path, {}, std::chrono::milliseconds(1500));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.error.text, sleeper + " : délai dépassé, arrêté");
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(20));
    // Ended, not left behind: its heartbeat no longer moves.
    std::string before, after;
    ASSERT_TRUE(test::succeeded(readFile(beat, before)));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::succeeded(readFile(beat, after)));
    EXPECT_EQ(before, after);
}

TEST(Run, StartFailureHasSystemText) {
    test::TempDir dir;
    ASSERT_TRUE(test::succeeded(writeFile(dir / "not-a-program.exe", "plain text, not a program", 0755)));
    const std::string cases[] = {"krv-no-such-program-anywhere", dir / "missing.exe", dir / "not-a-program.exe"};
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        const RunResult r = run(test::toolsContext(), name, {"x"});
        ASSERT_TRUE(test::failed(r.error));
        EXPECT_EQ(r.error.text.rfind("exit status", 0), std::string::npos) << r.error.text;
        // The system's own words follow the program name.
        EXPECT_GT(r.error.text.size(), std::string("start : ").size() + name.size()) << r.error.text;
        EXPECT_TRUE(r.output.empty());
    }
}

TEST(Run, ChildInheritsOnlyItsOwnStreams) {
    // An inheritable pipe of ours, as a library or another thread might hold: the child must not
    // get it, or a reader waiting for its end would wait as long as the child lives.
    int fds[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
    const std::string value = std::to_string(static_cast<unsigned long long>(_get_osfhandle(fds[1])));
#else
    ASSERT_EQ(pipe(fds), 0);
    const std::string value = std::to_string(fds[1]);
#endif
    const RunResult r = run(test::toolsContext(), printArgs(), {"handle", value});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
    EXPECT_EQ(r.output, "closed");
    for (const int fd : fds) close(fd);
}

#ifdef _WIN32
BOOL WINAPI refuseAttribute(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

// No system refuses a two-handle list on demand, so the refusal is injected. Started anyway, the
// child would get every inheritable handle we hold: it is not started at all.
TEST(Run, NoChildWhenTheHandleListIsRefused) {
    const test::ImportPatch refused("kernel32.dll", "UpdateProcThreadAttribute", reinterpret_cast<void*>(&refuseAttribute));
    ASSERT_TRUE(refused.active());
    const RunResult r = run(test::toolsContext(), printArgs(), {"args", "x"});
    ASSERT_TRUE(test::failed(r.error));
    EXPECT_EQ(r.error.text.rfind("impossible de démarrer " + printArgs() + " sans lui transmettre les autres handles ouverts : ", 0), 0u)
        << r.error.text;
    EXPECT_EQ(r.output, "") << "the child ran";
}
#endif

TEST(RunIn, ChildWorksInTheGivenFolder) {
    test::TempDir dir;
    const std::string work = dir / "Am\xC3\xA9lie l\xE2\x80\x99\xC3\xA9t\xC3\xA9";
    ASSERT_TRUE(test::succeeded(makeDirs(work)));
    const RunResult r = runIn(test::toolsContext(), work, printArgs(), {"cwd"});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
    EXPECT_EQ(r.output, work);
    const RunResult here = run(test::toolsContext(), printArgs(), {"cwd"});
    EXPECT_EQ(here.output, absolutePath("."));
}

TEST(Run, ChildSeesOurEnvironment) {
    const std::string value = "C:\\Users\\Am\xC3\xA9lie \xE2\x80\x99 \xE2\x80\x94";
    test::ScopedEnv v("KRV_PROCESS_TEST", value);
    const RunResult r = run(test::toolsContext(), printArgs(), {"env", "KRV_PROCESS_TEST"});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
    EXPECT_EQ(r.output, hexLower(value));
}

// What a child gets on top of our environment, and what the user's own values keep.
TEST(RunIn, ExtraVariablesUnlessTheUserSetThem) {
    test::ScopedEnv mine("KRV_PROXY_TEST_SET", "http://user-choice:1");
    test::ScopedEnv empty("KRV_PROXY_TEST_EMPTY", "");
    const EnvVars extra = {{"KRV_PROXY_TEST_SET", "http://ours:2"},
                           {"KRV_PROXY_TEST_EMPTY", "http://ours:3"},
                           {"KRV_PROXY_TEST_NEW", "Am\xC3\xA9lie \xE2\x80\x94 http://ours:4"}};
    const struct {
        const char *name, *want;
    } cases[] = {
        {"KRV_PROXY_TEST_SET", "http://user-choice:1"},
        {"KRV_PROXY_TEST_EMPTY", "http://ours:3"},
        {"KRV_PROXY_TEST_NEW", "Am\xC3\xA9lie \xE2\x80\x94 http://ours:4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = runIn(test::toolsContext(), "", printArgs(), {"env", c.name}, extra);
        EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
        EXPECT_EQ(r.output, hexLower(c.want));
    }
    // Our own environment is left as it was.
    EXPECT_EQ(getEnv("KRV_PROXY_TEST_NEW"), "");
}

TEST(WindowsEnvironment, AddsWhatIsUnsetAndSortsByUpperCaseName) {
    const std::vector<std::string> current = {"Path=C:\\Windows", "=C:=C:\\Users", "https_proxy=http://mine:1",
                                              "no_proxy=", "TEMP=C:\\T", "A_B=1", "AB=2"};
    const EnvVars extra = {{"HTTPS_PROXY", "http://ours:2"}, {"NO_PROXY", ".corp"}, {"NODE_USE_SYSTEM_CA", "1"}};
    // '_' sorts after the letters in upper case ("AB" < "A_B", "NODE" < "NO_P"), where lower case
    // would put it first.
    EXPECT_EQ(windowsEnvironment(current, extra),
              (std::vector<std::string>{"=C:=C:\\Users", "AB=2", "A_B=1", "https_proxy=http://mine:1",
                                        "NODE_USE_SYSTEM_CA=1", "NO_PROXY=.corp", "Path=C:\\Windows", "TEMP=C:\\T"}));
    EXPECT_EQ(windowsEnvironment({}, {}), std::vector<std::string>{});
}

#ifdef _WIN32
TEST(FindCommand, PlantedRegInOwnOrCurrentFolderIsNeverStarted) {
    test::TempDir cwd;
    const std::string ownFolder = pathDir(selfPath());
    const std::string planted[] = {joinPath({ownFolder, "reg.exe"}), cwd / "reg.exe"};
    for (const auto& p : planted) ASSERT_FALSE(copyFile(printArgs(), p)) << p;
    test::ScopedCwd in(cwd.path());

    const std::string found = findCommand(test::toolsContext(), "reg");
    EXPECT_TRUE(equalFold(pathBase(found), "reg.exe")) << found;
    for (const auto& p : planted) EXPECT_FALSE(equalFold(found, p)) << found;
    const RunResult r = run(test::toolsContext(), "reg", {"query", "HKCU\\Software"});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text << "\n" << r.output;
    EXPECT_NE(r.output.find("HKEY_CURRENT_USER\\Software"), std::string::npos) << r.output;

    for (const auto& p : planted) EXPECT_TRUE(test::succeeded(removeFile(p)));
}

TEST(FindCommand, PathExtChoosesTheExtension) {
    test::TempDir dir;
    ASSERT_FALSE(copyFile(printArgs(), dir / "krvprobe.exe"));
    ASSERT_TRUE(test::succeeded(writeFile(dir / "krvprobe", "no extension: not a candidate", 0755)));
    test::TempDir home;
    const RunContext ctx = test::contextIn(home.path(), "relative\\dir;" + dir.path() + ";" + test::processSearchPath());
    EXPECT_TRUE(equalFold(findCommand(ctx, "krvprobe"), dir / "krvprobe.exe")) << findCommand(ctx, "krvprobe");
    EXPECT_TRUE(equalFold(findCommand(ctx, "KRVPROBE.EXE"), dir / "KRVPROBE.EXE")) << findCommand(ctx, "KRVPROBE.EXE");
    const RunResult r = run(ctx, "krvprobe", {"args", "ok"});
    EXPECT_EQ(r.output, hexLower("ok") + "\n");
}
#else
TEST(FindCommand, OnlyAbsolutePathFoldersAndExecutableFiles) {
    test::TempDir cwd, notExec, bin;
    ASSERT_TRUE(test::succeeded(writeFile(cwd / "krv-probe", "#!/bin/sh\necho planted\n", 0755)));
    ASSERT_TRUE(test::succeeded(writeFile(notExec / "krv-probe", "#!/bin/sh\necho not executable\n", 0644)));
    ASSERT_FALSE(copyFile(printArgs(), bin / "krv-probe"));
    test::ScopedCwd in(cwd.path());
    // ".", an empty entry and a relative one all mean the current folder here: none may be used.
    test::TempDir home;
    const RunContext ctx = test::contextIn(home.path(), ".::relative:" + notExec.path() + ":" + bin.path());
    EXPECT_EQ(findCommand(ctx, "krv-probe"), bin / "krv-probe");
    const RunResult r = run(ctx, "krv-probe", {"args", "ok"});
    EXPECT_TRUE(test::succeeded(r.error)) << r.error.text;
    EXPECT_EQ(r.output, hexLower("ok") + "\n");
    EXPECT_EQ(findCommand(ctx, "./krv-probe"), "./krv-probe");
    EXPECT_EQ(findCommand(ctx, "krv-nowhere"), "");
}
#endif

namespace {

bool waitFor(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

#ifndef _WIN32
int zombieChildren() {
    int n = 0;
    const std::string me = std::to_string(getpid());
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
            std::string line;
            if (!std::getline(f, line)) continue;
            // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
            std::istringstream rest(line.substr(line.rfind(')') + 1));
            std::string state, ppid;
            rest >> state >> ppid;
            if (state == "Z" && ppid == me) ++n;
        }
        closedir(d);
    }
    return n;
}
#endif

}  // namespace

TEST(StartDetached, RunsInTheWorkFolderWithoutWaiting) {
    test::TempDir dir;
    const std::string work = dir / "d\xC3\xA9tach\xC3\xA9";
    ASSERT_TRUE(test::succeeded(makeDirs(work)));
    const std::string marker = dir / "marker.txt";
    for (const Show show : {Show::hidden, Show::visible}) {
        SCOPED_TRACE(show == Show::hidden ? "hidden" : "visible");
        ignore(removeFile(marker));
        ASSERT_TRUE(test::succeeded(startDetached(printArgs(), {"writecwd", marker}, work, show)));
        std::string got;
        EXPECT_TRUE(waitFor([&] { return readFile(marker, got).ok() && !got.empty(); }));
        EXPECT_EQ(got, work);
    }
#ifndef _WIN32
    EXPECT_TRUE(waitFor([] { return zombieChildren() == 0; })) << "a detached child was left as a zombie";
#endif
    EXPECT_TRUE(test::failed(startDetached(dir / "missing.exe", {}, "", Show::hidden)));
}

namespace {

// A live process that did not start the tools this test runs: another one than this test.
unsigned long anotherProcess() {
#ifdef _WIN32
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    unsigned long found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId()) found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
#else
    return static_cast<unsigned long>(::getppid());
#endif
}

}  // namespace

// A second stage waits for its first stage through the process it binds at its start: only the
// process that started it binds; another live process or a free id gives nothing to wait for.
TEST(StarterProcess, BindsOnlyTheProcessThatStartedIt) {
    const unsigned long other = anotherProcess();
    ASSERT_NE(other, 0u);
    const struct {
        const char* name;
        unsigned long pid;
        const char* want;
    } cases[] = {
        {"the process that started it", currentProcessId(), "bound"},
        {"a live process that did not start it", other, "unbound"},
        {"an id no process has", 0xFFFFFFF0ul, "unbound"},
        {"no id", 0, "unbound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(test::toolsContext(), printArgs(), {"starter", std::to_string(c.pid)});
        EXPECT_EQ(r.output, c.want) << r.error.text;
    }
}
