#include "engine/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/step.h"
#include "engine/settings.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/path.h"
#include "test_support.h"

namespace krv {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

const std::string kLabel = "Téléchargement du logiciel";
constexpr int64_t MiB = 1048576;

// Where a Location leads: the Windows client resolves it itself.
TEST(ResolveRedirect, Table) {
    const struct {
        const char *base, *location, *want;
    } cases[] = {
        {"https://a.test/x/y?q=1", "https://b.test/z", "https://b.test/z"},
        {"https://a.test/x/y", "HTTP://b.test/z", "HTTP://b.test/z"},
        {"https://a.test:8443/x/y", "//b.test/z", "https://b.test/z"},
        {"https://a.test:8443/x/y?q=1", "/z?r=2", "https://a.test:8443/z?r=2"},
        {"https://a.test/x/y?q=1", "z", "https://a.test/x/z"},
        {"https://a.test/x/y/", "z/", "https://a.test/x/y/z/"},
        {"https://a.test/x/y", "../../../z", "https://a.test/z"},
        {"https://a.test/x/y", "./z?a=/b", "https://a.test/x/z?a=/b"},
        {"https://a.test", "z", "https://a.test/z"},
        {"https://a.test/x/y?q=1", "?r=2", "https://a.test/x/y?r=2"},
        {"https://a.test/x?q=a/b", "z", "https://a.test/z"},
        {"https://a.test/x", "/a://b", "https://a.test/a://b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.location);
        EXPECT_EQ(resolveRedirect(c.base, c.location), c.want);
    }
}

// --- The writer on its own: a clock the test moves and a sink in memory. ---

class ProgressWriterTest : public ::testing::Test {
protected:

    // A writer made "now" whose destination counts what it takes, keeps it when asked, and
    // refuses whatever goes past `room`.
    // Its steps go to rec.
    progressWriter make(const test::StepRecorder& rec, int64_t total, double from, double to, size_t room = SIZE_MAX,
                        bool keep = false) {
        return progressWriter{[this, room, keep](const char* data, size_t n, size_t& written) -> Error {
                                  written = std::min(n, room - std::min(room, taken));
                                  taken += written;
                                  if (keep) kept.append(data, written);
                                  if (written < n) return Error("plus de place sur le disque");
                                  return {};
                              },
                              total, 0, rec.progress().band(from, to), kLabel, [this] { return now; }, now};
    }
    // Passes `bytes` through in blocks without moving the clock.
    void feed(progressWriter& w, int64_t bytes) {
        static const std::string block(MiB, 'x');
        while (bytes > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(bytes, MiB));
            size_t written = 0;
            ASSERT_TRUE(test::succeeded(w.write(block.data(), n, written)));
            bytes -= static_cast<int64_t>(n);
        }
    }
    void advance(int ms) { now += milliseconds(ms); }

    SteadyClock::time_point now = SteadyClock::time_point(std::chrono::hours(1));
    size_t taken = 0;
    std::string kept;
};

TEST_F(ProgressWriterTest, StepTextAndPercent) {
    struct Case {
        const char* name;
        int64_t total;
        double from, to;
        int64_t done;  // when the step falls due
        std::string phase;
        double percent;
    } cases[] = {
        {"half of 80 MiB in the 5-35 band", 80 * MiB, 5, 35, 40 * MiB, kLabel + " — 40 Mo / 80 Mo", 20},
        {"12.6 MiB with no length", -1, 5, 35, 13212058, kLabel + " — 13 Mo", 5},
        {"a length of 0 counts as none", 0, 56, 74, MiB, kLabel + " — 1 Mo", 56},
        {"under half a MiB of 80", 80 * MiB, 5, 35, 500000, kLabel + " — 0 Mo / 80 Mo", 5.178813934326171875},
        {"band 0 to 0", 80 * MiB, 0, 0, 40 * MiB, kLabel + " — 40 Mo / 80 Mo", 0},
        {"a half rounds to even (down)", -1, 5, 35, MiB / 2, kLabel + " — 0 Mo", 5},
        {"a half rounds to even (up)", -1, 5, 35, 3 * MiB / 2, kLabel + " — 2 Mo", 5},
        {"2.5 and 3.5 round to 2 and 4", 7 * MiB / 2, 0, 100, 5 * MiB / 2, kLabel + " — 2 Mo / 4 Mo",
         100.0 * (5 * MiB / 2) / (7 * MiB / 2)},
        // (to - from) * done first, then the quotient: 30 * (3 / 7) would give ...854.
        {"product before quotient", 7, 5, 35, 3, kLabel + " — 0 Mo / 0 Mo", 17.857142857142858},
        {"everything announced arrived", 80 * MiB, 56, 74, 80 * MiB, kLabel + " — 80 Mo / 80 Mo", 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StepRecorder rec;
        progressWriter w = make(rec, c.total, c.from, c.to);
        feed(w, c.done - 1);
        advance(121);
        feed(w, 1);
        const std::vector<step> got = rec.steps();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].phase, c.phase);
        EXPECT_EQ(got[0].percent, c.percent);
        EXPECT_EQ(got[0].detail, "");
        EXPECT_EQ(got[0].error, "");
        EXPECT_EQ(got[0].dir, "");
        EXPECT_EQ(got[0].kind, StepKind::progress);
        EXPECT_EQ(w.done, c.done);
    }
}

// Each write's bytes reach the file whole and in order, and a step goes out only once more than
// 120 ms have passed since the last one (or since the writer was made).
TEST_F(ProgressWriterTest, AtMostOneStepPer120msAndEveryBytePassedOn) {
    struct Write {
        int at;        // milliseconds since the writer was made
        size_t bytes;
        bool step;     // whether this write is due to send a step
    };
    struct Case {
        const char* name;
        int64_t total;
        double from, to;
        std::vector<Write> writes;
        std::vector<std::string> phases;  // of the steps sent
        double lastPercent;
    };
    std::vector<Case> cases = {
        {"1 MiB writes over 364 ms", 10 * MiB, 0, 100,
         {{0, MiB, false}, {50, MiB, false}, {120, MiB, false}, {121, MiB, true}, {200, MiB, false},
          {241, MiB, false}, {242, MiB, true}, {362, MiB, false}, {363, MiB, true}, {364, MiB, false}},
         {kLabel + " — 4 Mo / 10 Mo", kLabel + " — 7 Mo / 10 Mo", kLabel + " — 9 Mo / 10 Mo"}, 90},
        {"a whole transfer within 120 ms", 3 * MiB + 5, 5, 35, {}, {}, 0},
    };
    // Forty writes of odd sizes, 3 ms apart: the last one lands at 117 ms.
    for (int i = 0; i < 40; ++i) cases[1].writes.push_back({3 * i, MiB / 13 + static_cast<size_t>(i), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StepRecorder steps;
        taken = 0;
        kept.clear();
        now = SteadyClock::time_point(std::chrono::hours(1));
        progressWriter w = make(steps, c.total, c.from, c.to, SIZE_MAX, /*keep*/ true);
        std::string sent;
        int elapsed = 0;
        size_t expected = 0;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const Write& wr = c.writes[i];
            SCOPED_TRACE("write at +" + std::to_string(wr.at) + " ms");
            advance(wr.at - elapsed);
            elapsed = wr.at;
            const std::string block(wr.bytes, static_cast<char>('a' + i % 26));
            size_t written = 0;
            ASSERT_TRUE(test::succeeded(w.write(block.data(), block.size(), written)));
            EXPECT_EQ(written, block.size());
            sent += block;
            expected += wr.step;
            ASSERT_EQ(steps.steps().size(), expected);
        }
        EXPECT_EQ(kept, sent);
        EXPECT_EQ(w.done, static_cast<int64_t>(sent.size()));
        std::vector<std::string> phases;
        for (const step& st : steps.steps()) phases.push_back(st.phase);
        EXPECT_EQ(phases, c.phases);
        if (!c.phases.empty()) {
            EXPECT_EQ(steps.steps().back().percent, c.lastPercent);
        }
    }
}

TEST_F(ProgressWriterTest, FailedWriteCountsWhatReachedTheDisk) {
    test::StepRecorder steps;
    progressWriter w = make(steps, 80 * MiB, 5, 35, /*room*/ 700000);
    feed(w, 600000);
    advance(130);
    const std::string block(200000, 'y');
    size_t written = 0;
    const Error e = w.write(block.data(), block.size(), written);
    EXPECT_EQ(e.text, "plus de place sur le disque");
    EXPECT_EQ(written, 100000u);
    EXPECT_EQ(w.done, 700000);
    const std::vector<step> got = steps.steps();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].phase, kLabel + " — 1 Mo / 80 Mo");
    EXPECT_EQ(got[0].percent, 5 + (30.0 * 700000) / (80 * MiB));
}

// --- Whole downloads against the loopback HTTPS server (tests/scenarios/download.sh). ---

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = getEnv("KRV_SERVER_URL");
        if (base_.empty()) GTEST_SKIP() << "needs the loopback server: run through tests/scenarios/download.sh";
    }

    std::string url(const std::string& path) const { return base_ + path; }
    static std::string otherPort(const char* var, const char* scheme, const std::string& path) {
        return std::string(scheme) + "://127.0.0.1:" + getEnv(var) + path;
    }
    static std::string contentOf(const std::string& path) {
        std::string s;
        EXPECT_TRUE(test::succeeded(readFile(path, s))) << path;
        return s;
    }
    // The server's generated bodies: byte i is i % 251.
    static void expectGenerated(const std::string& path, size_t size) {
        const std::string s = contentOf(path);
        ASSERT_EQ(s.size(), size);
        for (size_t i = 0; i < s.size(); ++i)
            if (static_cast<unsigned char>(s[i]) != i % 251) FAIL() << "byte " << i << " differs";
    }

    test::TempDir tmp;
    std::string base_;
};

TEST_F(DownloadTest, WholeBodyArrives) {
    const struct {
        const char* path;
        size_t size;
    } cases[] = {
        {"/bytes/300000", 300000},       {"/nolength/300000", 300000}, {"/closed/300000", 300000},
        {"/bytes/0", 0},                 {"/redirect/3/bytes/1003", 1003},
        {"/redirect/10/bytes/1010", 1010},
        {"/moved/301/bytes/1301", 1301}, {"/moved/303/bytes/1303", 1303},   {"/moved/307/bytes/1307", 1307},
        {"/moved/308/moved/301/bytes/1308", 1308},
        {"/bytes/65536", 65536},
        // Bytes past the announced length are not part of the body.
        {"/overlong/100000", 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Into a folder that does not exist yet, and over an older, longer file.
        const std::string fresh = joinPath({tmp.path(), c.path, "a", "b", "fichier.zip"});
        const std::string old = joinPath({tmp.path(), c.path, "ancien.zip"});
        ASSERT_TRUE(test::succeeded(makeDirs(pathDir(old))));
        ASSERT_TRUE(test::succeeded(writeFile(old, std::string(400000, 'o'), 0644)));
        for (const std::string& dest : {fresh, old}) {
            test::StepRecorder rec;
            const Error e = download(url(c.path), dest, kLabel, rec.progress().band(5, 35), kDownloadTimeLimit);
            EXPECT_TRUE(test::succeeded(e));
            expectGenerated(dest, c.size);
            // A body this small arrives at once on loopback: no step for so quick a transfer.
            if (c.size <= 65536) {
                EXPECT_TRUE(rec.steps().empty());
            }
        }
    }
}

TEST_F(DownloadTest, RefusalsLeaveDestAlone) {
    const struct {
        std::string name, url, error;  // error empty: any text will do, the client words it
    } cases[] = {
        {"404", url("/status/404"), "le serveur a répondu 404"},
        {"500", url("/status/500"), "le serveur a répondu 500"},
        {"204 is not 200", url("/status/204"), "le serveur a répondu 204"},
        // Only 301, 302, 303, 307 and 308 with a Location are followed.
        {"302 without Location", url("/status/302"), "le serveur a répondu 302"},
        {"308 without Location", url("/status/308"), "le serveur a répondu 308"},
        {"300 with a Location", url("/moved/300/bytes/10"), "le serveur a répondu 300"},
        {"305 with a Location", url("/moved/305/bytes/10"), "le serveur a répondu 305"},
        {"304 with a Location", url("/moved/304/bytes/10"), "le serveur a répondu 304"},
        {"11 redirects by 308", url("/moved/308/redirect/10/bytes/10"), "trop de redirections (" + url("/bytes/10") + ")"},
        {"11 redirects", url("/redirect/11/bytes/10"), ""},
        {"endless redirects", url("/loop"), ""},
        {"https to http", url("/to-http/bytes/10"), ""},
        {"untrusted certificate", otherPort("KRV_SERVER_UNTRUSTED_PORT", "https", "/bytes/10"), ""},
        {"plain http", otherPort("KRV_SERVER_HTTP_PORT", "http", "/bytes/10"), ""},
        {"not an address", "ceci n'est pas une adresse", ""},
        {"nobody listening", "https://127.0.0.1:1/bytes/10", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = tmp / "refus";
        const std::string kept = joinPath({dir, "logiciel.zip"});
        const std::string never = joinPath({dir, "nouveau", "logiciel.zip"});
        ASSERT_TRUE(test::succeeded(makeDirs(dir)));
        ASSERT_TRUE(test::succeeded(writeFile(kept, "ancien contenu", 0644)));
        for (const std::string& dest : {kept, never}) {
            const Error e = download(c.url, dest, kLabel, Progress().band(5, 35), kDownloadTimeLimit);
            ASSERT_TRUE(test::failed(e));
            if (!c.error.empty()) {
                EXPECT_EQ(e.text, c.error);
            }
        }
        EXPECT_EQ(contentOf(kept), "ancien contenu");
        EXPECT_FALSE(exists(pathDir(never)));
    }
}

TEST_F(DownloadTest, BodyCutShortIsAnErrorAndKeepsItsBytes) {
    std::vector<const char*> paths = {"/cut/100000", "/reset/100000"};
#ifndef _WIN32
    // Wine's WinHTTP ends a chunked body at the connection's close as if it were whole, and
    // tells the caller nothing that would show the missing last chunk.
    paths.push_back("/chunked-cut/100000");
#endif
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const std::string dest = joinPath({tmp.path(), path, "logiciel.zip"});
        const Error e = download(url(path), dest, kLabel, Progress().band(5, 35), kDownloadTimeLimit);
        EXPECT_TRUE(test::failed(e));
        // A reset may drop what was still in flight: what arrived is a true beginning.
        const std::string s = contentOf(dest);
        EXPECT_LE(s.size(), 50000u);
        if (std::string(path) != "/reset/100000") {
            EXPECT_EQ(s.size(), 50000u);
        }
        for (size_t i = 0; i < s.size(); ++i)
            if (static_cast<unsigned char>(s[i]) != i % 251) FAIL() << "byte " << i << " differs";
    }
}

// The limit covers the redirects too: three hops of 700 ms each overrun 1.5 s, though each alone fits.
TEST_F(DownloadTest, RedirectHopsShareTheTimeLimit) {
    const std::string dest = tmp / "logiciel.zip";
    const auto start = SteadyClock::now();
    const Error e = download(url("/late/700/late/700/late/700/bytes/10"), dest, kLabel, Progress().band(5, 35), milliseconds(1500));
    const auto took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    EXPECT_EQ(e.text.rfind("délai dépassé", 0), 0u) << e.text;
    EXPECT_LT(took.count(), 15000);
    EXPECT_FALSE(exists(dest));
}

TEST_F(DownloadTest, StallEndsAtTheTimeLimit) {
    const std::string dest = tmp / "logiciel.zip";
    const auto start = SteadyClock::now();
    const Error e = download(url("/stall"), dest, kLabel, Progress().band(5, 35), milliseconds(1500));
    const auto took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    EXPECT_TRUE(test::failed(e));
    EXPECT_GE(took.count(), 1400);
    EXPECT_LT(took.count(), 15000);
    expectGenerated(dest, 1024);
}

TEST_F(DownloadTest, SendsOurUserAgentAndNoCookie) {
    // The server sets a cookie on the way, then shows the headers of the request that follows.
    const std::string dest = tmp / "headers.txt";
    ASSERT_TRUE(test::succeeded(download(url("/cookie/headers"), dest, kLabel, Progress().band(5, 35), kDownloadTimeLimit)));
    std::string lower = contentOf(dest);
    EXPECT_NE(lower.find("User-Agent: KRV-Stage-Forge-Installer/1.5.1\n"), std::string::npos) << lower;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_EQ(lower.find("user-agent:"), lower.rfind("user-agent:"));
    EXPECT_EQ(lower.find("cookie"), std::string::npos) << lower;
}

// Observed on the real clock: the steps of a transfer that lasts about half a second.
struct TimedSteps {
    std::mutex m;
    std::vector<std::pair<SteadyClock::time_point, step>> seen;
    Progress progress{[this](const step& s) {
        std::lock_guard<std::mutex> l(m);
        seen.emplace_back(SteadyClock::now(), s);
    }};
};

TEST_F(DownloadTest, ProgressOfASlowTransfer) {
    TimedSteps rec;
    const std::string dest = tmp / "logiciel.zip";
    const auto start = SteadyClock::now();
    ASSERT_TRUE(test::succeeded(download(url("/slow/2000000/10/60"), dest, kLabel, rec.progress.band(5, 35), kDownloadTimeLimit)));
    expectGenerated(dest, 2000000);
    ASSERT_GE(rec.seen.size(), 2u);
    SteadyClock::time_point previous = start;
    double lastPercent = 5;
    for (const auto& [when, s] : rec.seen) {
        SCOPED_TRACE(s.phase);
        EXPECT_GT(when - previous, milliseconds(119));
        previous = when;
        EXPECT_TRUE(s.phase.rfind(kLabel + " — ", 0) == 0);
        EXPECT_TRUE(s.phase.size() > 10 && s.phase.substr(s.phase.size() - 10) == " Mo / 2 Mo");
        EXPECT_GT(s.percent, lastPercent);
        EXPECT_LE(s.percent, 35);
        lastPercent = s.percent;
        EXPECT_TRUE(s.detail.empty() && s.kind == StepKind::progress);
    }
}

}  // namespace
}  // namespace krv
