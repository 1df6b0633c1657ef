#include "engine/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/step.h"
#include "core/text.h"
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

// Small outside input stays small: an answer past the bound is refused however it is sent.
TEST_F(DownloadTest, AnAnswerPastItsBoundIsRefused) {
    const struct {
        const char* path;
        bool fits;
    } cases[] = {
        {"/bytes/4096", true},        {"/nolength/4096", true},      {"/bytes/4097", false},
        {"/nolength/4097", false},    {"/closed/300000", false},     {"/redirect/2/bytes/5000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DownloadTiming timing;
        timing.maxBytes = 4096;
        const std::string dest = tmp / "borne.sig";
        const Error e = download(url(c.path), dest, kLabel, Progress(), timing);
        if (c.fits) {
            EXPECT_TRUE(test::succeeded(e));
            expectGenerated(dest, 4096);
        } else {
            ASSERT_TRUE(test::failed(e));
            EXPECT_EQ(e.text, kTooLarge);
        }
    }
}

// Waits recorded instead of slept; the download's clock moves by them, so its limit sees them.
struct RecordedWaits {
    std::vector<milliseconds> waits;
    milliseconds slept{0};
    DownloadTiming timing(milliseconds limit = kDownloadTimeLimit, milliseconds stall = std::chrono::seconds(30)) {
        DownloadTiming t(limit);
        t.stall = stall;
        t.pause = [this](milliseconds d) {
            waits.push_back(d);
            slept += d;
        };
        t.clock = [this] { return SteadyClock::now() + slept; };
        return t;
    }
};

TEST_F(DownloadTest, BodyCutShortIsAnErrorAndKeepsItsBytes) {
    // Each sends half of what it announces. The reset's half is large enough that the server's
    // sending waits for the client to read, so the line is lost in the body, not before it.
    struct Cut {
        const char* path;
        size_t half;
        bool whole;  // the half arrives whole; a reset may drop what was still in flight
    };
    std::vector<Cut> cuts = {{"/cut/100000", 50000, true}, {"/reset/2000000", 1000000, false}};
#ifndef _WIN32
    // Wine's WinHTTP ends a chunked body at the connection's close as if it were whole, and
    // tells the caller nothing that would show the missing last chunk.
    cuts.push_back({"/chunked-cut/100000", 50000, true});
#endif
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.path);
        const std::string dest = joinPath({tmp.path(), c.path, "logiciel.zip"});
        RecordedWaits rec;
        const Error e = download(url(c.path), dest, kLabel, Progress().band(5, 35), rec.timing());
        EXPECT_TRUE(test::failed(e));
        // Lost in the body, so tried again each time, from 0: these answers name no version.
        EXPECT_EQ(rec.waits, std::vector<milliseconds>(std::begin(kRetryWaits), std::end(kRetryWaits)));
        EXPECT_FALSE(exists(partialNotePath(dest)));
        // What arrived is a true beginning.
        const std::string s = contentOf(dest);
        EXPECT_LE(s.size(), c.half);
        if (c.whole) {
            EXPECT_EQ(s.size(), c.half);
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

// --- Resuming against the server's /resume/<key>/<size> (see tests/support/https_server.py). ---

// What the server says it answered for one key.
struct ServerLog {
    int64_t sent = 0;  // body bytes, every answer together
    int version = 0;
    std::vector<std::string> answers;  // "status|Range|If-Range"
};

class ResumeTest : public DownloadTest {
protected:
    static constexpr int64_t kSize = 1000000;

    std::string resumeUrl(const std::string& key, const std::string& options) const {
        return url("/resume/" + key + "/" + std::to_string(kSize) + "?" + options);
    }
    ServerLog serverLog(const std::string& key) {
        const std::string file = tmp / ("stats-" + key);
        EXPECT_TRUE(test::succeeded(download(url("/resume-stats/" + key), file, kLabel, Progress(), kDownloadTimeLimit)));
        ServerLog log;
        const std::string text = contentOf(file);
        for (std::string_view line : splitLines(text)) {
            if (line.rfind("sent ", 0) == 0) {
                log.sent = std::stoll(std::string(line.substr(5)));
            } else if (line.rfind("version ", 0) == 0) {
                log.version = std::stoi(std::string(line.substr(8)));
            } else if (!line.empty()) {
                log.answers.emplace_back(line);
            }
        }
        return log;
    }
    // The server's bytes of that version: byte i is (i + version) % 251.
    static void expectVersion(const std::string& path, int version, size_t size = kSize) {
        const std::string s = contentOf(path);
        ASSERT_EQ(s.size(), size);
        for (size_t i = 0; i < s.size(); ++i)
            if (static_cast<unsigned char>(s[i]) != (i + static_cast<size_t>(version)) % 251) FAIL() << "byte " << i << " differs";
    }
    static std::vector<milliseconds> firstWaits(size_t n) {
        return std::vector<milliseconds>(std::begin(kRetryWaits), std::begin(kRetryWaits) + static_cast<long>(n));
    }
    // Steps never go back, and each wait showed the line lost.
    static void expectSteps(const std::vector<step>& steps, size_t waits) {
        double last = 5;
        size_t lost = 0;
        for (const step& s : steps) {
            SCOPED_TRACE(s.phase + " / " + s.detail);
            EXPECT_GE(s.percent, last);
            EXPECT_LE(s.percent, 35);
            last = s.percent;
            EXPECT_EQ(s.phase.rfind(kLabel + " — ", 0), 0u);
            lost += s.detail == "Connexion perdue, reprise…";
        }
        EXPECT_EQ(lost, waits);
    }
};

TEST_F(ResumeTest, LostLinesEndInOneCorrectFile) {
    const std::string v0 = "\"v0\"";
    const struct {
        const char* key;
        const char* options;
        std::vector<std::string> answers;  // empty: only the count is known (a reset loses bytes in flight)
        size_t answerCount, waits;
        int version;
        bool fewBytes;  // at most 1.05 times the file on the wire
    } cases[] = {
        {"cuts-30-60", "cut=300000,600000",
         {"200||", "206|bytes=300000-|" + v0, "206|bytes=600000-|" + v0}, 3, 2, 0, true},
        {"reset", "cut=500000&how=reset", {}, 2, 1, 0, false},
        {"stall", "cut=300000&how=stall", {"200||", "206|bytes=300000-|" + v0}, 2, 1, 0, true},
        {"no-ranges", "cut=300000,600000&ranges=0", {"200||", "200||", "200||"}, 3, 2, 0, false},
        {"new-version", "cut=300000&etag=change", {"200||", "200|bytes=300000-|" + v0}, 2, 1, 1, false},
        {"date", "cut=400000&validator=date",
         {"200||", "206|bytes=400000-|Tue, 14 Nov 2023 22:13:20 GMT"}, 2, 1, 0, true},
        {"no-version", "cut=400000&validator=none", {"200||", "200||"}, 2, 1, 0, false},
        // Whatever does not start where we stopped is asked for again, whole.
        {"wrong-start", "cut=400000&badrange=1", {"200||", "206|bytes=400000-|" + v0, "200||"}, 3, 1, 0, false},
        {"three-cuts", "cut=200000,400000,600000",
         {"200||", "206|bytes=200000-|" + v0, "206|bytes=400000-|" + v0, "206|bytes=600000-|" + v0}, 4, 3, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string dest = joinPath({tmp.path(), c.key, "logiciel.zip"});
        RecordedWaits waits;
        test::StepRecorder rec;
        // A stall counts as lost after 1 s here.
        const Error e = download(resumeUrl(c.key, c.options), dest, kLabel, rec.progress().band(5, 35),
                                 waits.timing(kDownloadTimeLimit, milliseconds(1000)));
        ASSERT_TRUE(test::succeeded(e));
        expectVersion(dest, c.version);
        EXPECT_FALSE(exists(partialNotePath(dest)));
        EXPECT_EQ(waits.waits, firstWaits(c.waits));
        expectSteps(rec.steps(), c.waits);
        const ServerLog log = serverLog(c.key);
        EXPECT_EQ(log.answers.size(), c.answerCount);
        if (!c.answers.empty()) {
            EXPECT_EQ(log.answers, c.answers);
        }
        if (c.fewBytes) {
            EXPECT_LE(log.sent, kSize * 105 / 100);
        }
    }
}

TEST_F(ResumeTest, FourthLossIsTheErrorAndTheNextCallResumes) {
    const std::string dest = tmp / "logiciel.zip";
    const std::string address = resumeUrl("four-cuts", "cut=200000,400000,600000,800000");
    RecordedWaits first;
    const Error e = download(address, dest, kLabel, Progress().band(5, 35), first.timing());
    ASSERT_TRUE(test::failed(e));
    EXPECT_EQ(e.text.rfind("transfert interrompu avant la fin", 0), 0u) << e.text;
    EXPECT_EQ(first.waits, firstWaits(3));
    // What arrived stays, with its version beside it, for the user's "Réessayer".
    EXPECT_EQ(fileSize(dest), 800000);
    EXPECT_TRUE(exists(partialNotePath(dest)));

    RecordedWaits second;
    ASSERT_TRUE(test::succeeded(download(address, dest, kLabel, Progress().band(5, 35), second.timing())));
    expectVersion(dest, 0);
    EXPECT_TRUE(second.waits.empty());
    EXPECT_FALSE(exists(partialNotePath(dest)));
    const ServerLog log = serverLog("four-cuts");
    ASSERT_EQ(log.answers.size(), 5u);
    EXPECT_EQ(log.answers[4], "206|bytes=800000-|\"v0\"");
    EXPECT_LE(log.sent, kSize * 105 / 100);
}

// A partial of another version, of another address, or a note that was tampered with: from 0.
TEST_F(ResumeTest, NextCallStartsOverUnlessTheSameVersionGoesOn) {
    const struct {
        const char* name;
        const char* options;   // for the first call, which fails after four cuts
        bool otherAddress;     // the second call asks for another address
        const char* note;      // replaces the note between the calls ("" keeps it)
        std::string answer;    // the second call's answer
        int version;
    } cases[] = {
        {"changed-version", "cut=100000,200000,300000,400000&etag=change", false, "", "200|bytes=400000-|\"v3\"", 4},
        {"other-address", "cut=100000,200000,300000,400000", true, "", "200||", 0},
        {"note-with-a-line-break", "cut=100000,200000,300000,400000", false,
         "ADDRESS\n\"v0\"\rX-Injected: 1\n1000000\n", "200||", 0},
        {"note-longer-than-the-file", "cut=100000,200000,300000,400000", false, "ADDRESS\n\"v0\"\n300000\n", "200||", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dest = joinPath({tmp.path(), c.name, "logiciel.zip"});
        const std::string address = resumeUrl(c.name, c.options);
        RecordedWaits first;
        ASSERT_TRUE(test::failed(download(address, dest, kLabel, Progress().band(5, 35), first.timing())));
        ASSERT_EQ(fileSize(dest), 400000);
        if (*c.note) {
            std::string note = c.note;
            note.replace(note.find("ADDRESS"), 7, address);
            ASSERT_TRUE(test::succeeded(writeFile(partialNotePath(dest), note, 0644)));
        }
        const std::string second = c.otherAddress ? resumeUrl(std::string(c.name) + "-b", "") : address;
        RecordedWaits again;
        ASSERT_TRUE(test::succeeded(download(second, dest, kLabel, Progress().band(5, 35), again.timing())));
        const ServerLog log = serverLog(c.otherAddress ? std::string(c.name) + "-b" : c.name);
        ASSERT_FALSE(log.answers.empty());
        EXPECT_EQ(log.answers.back(), c.answer);
        expectVersion(dest, c.version);
    }
}

// Waits count against the whole limit: none starts that would end past it.
TEST_F(ResumeTest, WaitsStayWithinTheLimit) {
    const std::string dest = tmp / "logiciel.zip";
    RecordedWaits rec;
    const Error e = download(resumeUrl("limit", "cut=200000,400000,600000,800000"), dest, kLabel, Progress().band(5, 35),
                             rec.timing(milliseconds(3000)));
    ASSERT_TRUE(test::failed(e));
    EXPECT_EQ(rec.waits, firstWaits(1));
    EXPECT_EQ(serverLog("limit").answers.size(), 2u);
}

TEST(ContentRange, Table) {
    const struct {
        const char* text;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 300000-999999/1000000", true, 300000, 999999, 1000000},
        {"bytes 0-0/1", true, 0, 0, 1},
        {"bytes 5-9/*", true, 5, 9, -1},
        {"bytes 9-5/10", false, 0, 0, 0},
        {"bytes 5-10/10", false, 0, 0, 0},
        {"bytes */1000", false, 0, 0, 0},
        {"items 0-9/10", false, 0, 0, 0},
        {"bytes -5-9/10", false, 0, 0, 0},
        {"bytes 0-9/10x", false, 0, 0, 0},
        {"bytes 0-99999999999999999999/10", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ContentRange r;
        ASSERT_EQ(parseContentRange(c.text, r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.last, c.last);
            EXPECT_EQ(r.total, c.total);
        }
    }
}

}  // namespace
}  // namespace krv
