// Drives the real installer window: each mode loads a small page that exercises one side of the
// window and its page functions, then prints one "ok:" or "FAIL:" line per check. Exit status 0
// only when every check held. Modes: bridge, steps, functions, later, browse, navigate, drop,
// launch, quit, close, teardown; several modes given run one after the other in this process
// ("close" leaves a worker reporting for ever: last, or alone).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/step.h"
#include "modes/page_functions.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/window.h"

using namespace krv;
using SteadyClock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

std::string page(const std::string& script) {
    return "<!doctype html><html><head><meta charset='utf-8'></head><body><p>Sonde</p><script>" + script +
           "</script></body></html>";
}

// The page's verdict, handed over by its report(text) call, which also ends the loop.
void bindReport(Window& w, std::string& into) {
    windowBind(w, "report", 1, [ref = w.ref(), &into](const Args& a) {
        into = a[0];
        windowQuit(ref);
        return CallResult{};
    });
}

void load(Window& w, const std::string& html) { check(windowLoadHtml(w, html).ok(), "the page loads with its functions"); }

nlohmann::json parsed(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    check(!j.is_discarded(), "the page reported: " + text);
    return j.is_discarded() ? nlohmann::json::object() : j;
}

void bridge(Window& w) {
    int echoCalls = 0;
    windowBind(w, "echo", 2, [&echoCalls](const Args& a) {
        ++echoCalls;
        return CallResult{"{\"a\":" + jsonString(a[0]) + ",\"b\":" + jsonString(a[1]) + "}", ""};
    });
    windowBind(w, "fail", 0, [](const Args&) { return CallResult{"null", "rat\xC3\xA9 expr\xC3\xA8s \xC2\xAB test \xC2\xBB"}; });
    windowBind(w, "throws", 0, [](const Args&) -> CallResult { throw std::runtime_error("panne \xC3\xA9lectrique"); });
    windowBind(w, "posts", 0, [ref = w.ref()](const Args&) {
        for (int i = 1; i <= 3; ++i)
            windowPost(ref, [ref, i] { windowEval(ref, "window.log.push('p" + std::to_string(i) + "')"); });
        return CallResult{};
    });
    std::string report;
    bindReport(w, report);
    load(w, page(R"(
(async function () {
  const r = {};
  async function outcome(p) { try { return {value: await p}; } catch (e) { return {rejected: String(e.message)}; } }
  r.echo = await outcome(echo('\u00e9"<x>\u2028', 'b\\c'));
  r.arity = await outcome(echo('seul'));
  r.type = await outcome(echo(1, 'x'));
  // A lone surrogate, as pasted text can hold: JSON.stringify escapes it, and no decoder takes it.
  r.lone = await outcome(echo('C:\\Jeux\ud800', 'x'));
  r.fail = await outcome(fail());
  r.throws = await outcome(throws());
  r.after = await outcome(echo('encore', 'l\u00e0'));
  window.log = [];
  await posts();
  r.order = window.log.slice();
  report(JSON.stringify(r));
})();)"));
    windowRun(w);
    auto r = parsed(report);
    check(r["echo"] == nlohmann::json{{"value", {{"a", "\xC3\xA9\"<x>\xE2\x80\xA8"}, {"b", "b\\c"}}}},
          "arguments and a JSON result travel intact");
    check(r["arity"].contains("rejected") && !r["arity"]["rejected"].get<std::string>().empty(),
          "a call with the wrong number of arguments is rejected");
    check(r["type"].contains("rejected"), "a call with an argument that is not a text is rejected");
    check(r["lone"].contains("rejected") && !r["lone"]["rejected"].get<std::string>().empty(),
          "a call whose argument does not decode is rejected with a text: " + r["lone"].dump());
    check(echoCalls == 2, "refused calls never reach the function (calls: " + std::to_string(echoCalls) + ")");
    check(r["fail"] == nlohmann::json{{"rejected", "rat\xC3\xA9 expr\xC3\xA8s \xC2\xAB test \xC2\xBB"}},
          "a failing function rejects with its text");
    check(r["throws"] == nlohmann::json{{"rejected", "panne \xC3\xA9lectrique"}} &&
              r["after"] == nlohmann::json{{"value", {{"a", "encore"}, {"b", "l\xC3\xA0"}}}},
          "a function that throws rejects with the exception's text, and the window goes on: " + r["throws"].dump() +
              " " + r["after"].dump());
    check(r["order"] == nlohmann::json{"p1", "p2", "p3"}, "the promise settles after the closures the function posted");
}

void steps(Window& w) {
    constexpr int count = 1000;
    std::thread worker;
    windowBind(w, "start", 0, [ref = w.ref(), &worker](const Args&) {
        worker = std::thread([ref, progress = pageProgress(ref)] {
            progress.say("\xC3\x89tape", 0.5, "\"\\<b>&\xFF");
            for (int i = 1; i < count; ++i) {
                progress.say("\xC3\x89tape", i / 10.0, "ligne " + std::to_string(i));
                // A brisk but realistic pace, so the page has to stay usable while reports flow.
                std::this_thread::sleep_for(std::chrono::microseconds(1000));
            }
            windowPost(ref, [ref] { windowEval(ref, "window.finish()"); });
        });
        return CallResult{};
    });
    windowBind(w, "ping", 0, [](const Args&) { return CallResult{}; });
    std::string report;
    bindReport(w, report);
    load(w, page(R"(
const got = [];
let pings = 0, frames = 0, finished = false;
function pingLoop() { ping().then(function () { if (!finished) { pings++; pingLoop(); } }); }
function frameLoop() { requestAnimationFrame(function () { if (!finished) { frames++; frameLoop(); } }); }
window.krvStep = function (s) {
  got.push(s);
  if (got.length === 1) { pingLoop(); frameLoop(); }
};
window.finish = function () {
  finished = true;
  let inOrder = got.length > 0;
  for (let i = 1; i < got.length; i++) if (got[i].detail !== 'ligne ' + i) { inOrder = false; break; }
  report(JSON.stringify({n: got.length, inOrder: inOrder, first: got[0], last: got[got.length - 1],
                         pings: pings, frames: frames}));
};
start();)"));
    windowRun(w);
    worker.join();
    auto r = parsed(report);
    check(r["n"] == count, "every step reached krvStep (" + r["n"].dump() + " of " + std::to_string(count) + ")");
    check(r["inOrder"] == true, "steps arrived in the order they were sent");
    check(r["first"] == nlohmann::json::parse(R"({"phase":"\u00c9tape","percent":0.5,"detail":"\"\\<b>&\ufffd","done":false,"error":"","dir":""})"),
          "a step arrives whole: markup characters intact, invalid UTF-8 as U+FFFD");
    check(r["last"]["percent"] == 99.9, "the last step carries its own percent");
    check(r["pings"] >= 3 && r["frames"] >= 3,
          "the page stayed responsive during the stream (" + r["pings"].dump() + " page calls, " + r["frames"].dump() +
              " frames)");
}

// This machine's context, as the setup reads it; the probe's checks fail when there is none.
RunContext machine() {
    RunContext ctx;
    check(!readRunContext(ctx, SetupLog()), "this machine's run context");
    return ctx;
}

// krvInstall and krvBrowse through the real page functions, with a worker that waits for a go.
std::mutex gateLock;
std::condition_variable gateCv;
bool gateOpen = false;

void gatedWorker(const InstallFolder& folder, const Progress& progress) {
    const std::string& dir = folder.path();
    {
        std::unique_lock<std::mutex> g(gateLock);
        gateCv.wait(g, [] { return gateOpen; });
    }
    progress.say("", 0, "dir=" + dir);
}

void functions(Window& w) {
    bindPageFunctions(w, machine(), StartValues{"  /r\xC3\xA9solu/KRV Stage Forge \t", false, false}, gatedWorker);
    windowBind(w, "release", 0, [](const Args&) {
        std::lock_guard<std::mutex> g(gateLock);
        gateOpen = true;
        gateCv.notify_all();
        return CallResult{};
    });
    std::string report;
    bindReport(w, report);
    load(w, page(R"(
const seen = [];
let waiting = null;
window.krvStep = function (s) { seen.push(s.detail); if (waiting) { const f = waiting; waiting = null; f(); } };
function nextStep() { return new Promise(function (resolve) { waiting = resolve; }); }
async function outcome(p) { try { return {value: await p}; } catch (e) { return {rejected: String(e.message)}; } }
function pause(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
(async function () {
  const r = {};
  r.browse = await krvBrowse('  /dossier  ');
  r.first = await outcome(krvInstall('  /tmp/dossier \u00e9\u00a0 '));
  await pause(200);
  r.stepsBeforeRelease = seen.length;
  r.second = await outcome(krvInstall('/autre'));
  const arrived = nextStep();
  await release();
  await arrived;
  let again;
  for (let i = 0; i < 100; i++) {
    const a = nextStep();
    again = await outcome(krvInstall(' \u3000 '));
    if (!again.rejected) { await a; break; }
    await pause(20);
  }
  r.again = again;
  r.seen = seen;
  report(JSON.stringify(r));
})();)"));
    windowRun(w);
    auto r = parsed(report);
    check(r["browse"] == "  /dossier  ", "krvBrowse without PowerShell gives back the text it was given");
    check(r["first"] == nlohmann::json{{"value", nullptr}}, "krvInstall resolves with null");
    check(r["stepsBeforeRelease"] == 0, "krvInstall returned before the worker reported anything");
    check(r["second"] == nlohmann::json{{"rejected", "Une installation est d\xC3\xA9j\xC3\xA0 en cours."}},
          "a second installation is refused while one runs");
    check(r["again"] == nlohmann::json{{"value", nullptr}}, "a new installation starts once the first has ended");
    check(r["seen"] == nlohmann::json{"dir=/tmp/dossier \xC3\xA9", "dir=/r\xC3\xA9solu/KRV Stage Forge"},
          "the worker got the trimmed folder, and the trimmed resolved folder for a blank one");
}

// Functions that answer later, from other threads, while the page goes on.
void later(Window& w) {
    std::vector<std::thread> threads;
    windowBindLater(w, "slow", 1, [&threads](const Args& a, const PageReply& reply) {
        threads.emplace_back([text = a[0], reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            reply({jsonString("lent " + text), ""});
            reply({jsonString("deux fois"), ""});  // only the first answer counts
        });
    });
    windowBindLater(w, "refuses", 0, [&threads](const Args&, const PageReply& reply) {
        threads.emplace_back([reply] { reply({"null", "refus tardif"}); });
    });
    windowBindLater(w, "forgets", 0, [](const Args&, const PageReply&) {});
    windowBind(w, "fast", 0, [](const Args&) { return CallResult{"1", ""}; });
    std::string report;
    bindReport(w, report);
    load(w, page(R"(
async function outcome(p) { try { return {value: await p}; } catch (e) { return {rejected: String(e.message)}; } }
(async function () {
  const order = [];
  const late = outcome(slow('\u00e9')).then(function (o) { order.push('slow'); return o; });
  const soon = outcome(fast()).then(function (o) { order.push('fast'); return o; });
  const r = {slow: await late, fast: await soon, refuses: await outcome(refuses()), forgets: await outcome(forgets())};
  r.order = order;
  report(JSON.stringify(r));
})();)"));
    windowRun(w);
    for (auto& t : threads) t.join();
    auto r = parsed(report);
    check(r["slow"] == nlohmann::json{{"value", "lent \xC3\xA9"}}, "an answer from another thread settles the promise, once");
    check(r["order"] == nlohmann::json{"fast", "slow"}, "a later answer does not hold back other calls");
    check(r["refuses"] == nlohmann::json{{"rejected", "refus tardif"}}, "a later refusal rejects with its text");
    check(r["forgets"].contains("rejected"), "a function that drops its reply unanswered still settles the call: " +
                                                 r["forgets"].dump());
}

// krvBrowse while the picker stays open for 3 s: the page keeps answering and drawing.
void browse(Window& w) {
    const std::string dir = joinPath({tempDir(), "krv-probe-ps-" + std::to_string(SteadyClock::now().time_since_epoch().count())});
    std::string exe;
    check(!makeDirs(dir) && !readFile(joinPath({pathDir(selfPath()), "powershell_standin"}), exe) &&
              !writeFile(joinPath({dir, "powershell"}), exe, 0755) &&
              !writeFile(joinPath({dir, "powershell-prints.txt"}), "/home/zo\xC3\xA9/Jeux vid\xC3\xA9o\n", 0644) &&
              !writeFile(joinPath({dir, "powershell-wait-ms.txt"}), "3000", 0644),
          "the PowerShell stand-in first on the search path");
    RunContext withStandIn = machine();
    withStandIn.searchPath = dir + ":" + withStandIn.searchPath;
    bindPageFunctions(w, withStandIn, StartValues{"/x", false, false}, gatedWorker);
    std::string report;
    bindReport(w, report);
    load(w, page(R"(
let infos = 0, frames = 0, open = true;
function infoLoop() { krvInfo().then(function () { if (open) { infos++; setTimeout(infoLoop, 50); } }); }
function frameLoop() { requestAnimationFrame(function () { if (open) { frames++; frameLoop(); } }); }
const started = Date.now();
let second = null;
krvBrowse('  /avant  ').then(function (chosen) {
  open = false;
  report(JSON.stringify({chosen: chosen, second: second, ms: Date.now() - started, infos: infos, frames: frames}));
});
setTimeout(function () { krvBrowse('/deuxi\u00e8me').then(function (c) { second = {chosen: c, ms: Date.now() - started}; }); }, 200);
infoLoop(); frameLoop();)"));
    windowRun(w);
    auto r = parsed(report);
    check(r["chosen"] == "/home/zo\xC3\xA9/Jeux vid\xC3\xA9o/KRV Stage Forge", "krvBrowse answers the chosen folder plus the product name");
    check(r["ms"] >= 2900, "the answer came when the picker closed (" + r["ms"].dump() + " ms)");
    check(r["second"]["chosen"] == "/deuxi\xC3\xA8me" && r["second"]["ms"] < 2000,
          "a second krvBrowse while the picker is open leaves its folder as it is, at once: " + r["second"].dump());
    std::string calls;
    ignore(readFile(joinPath({dir, "powershell-calls.jsonl"}), calls));
    check(std::count(calls.begin(), calls.end(), '\n') == 1, "one picker was opened, not two");
    check(r["infos"] >= 20 && r["frames"] >= 20, "the page kept answering and drawing meanwhile (" + r["infos"].dump() +
                                                    " krvInfo answers, " + r["frames"].dump() + " frames)");
    ignore(removeTree(dir));
}

// Our page stays: navigations away, by script or by link, and new windows are refused, and the
// page still answers afterwards. KRV_PROBE_FOREIGN_URL names a page on a loopback web server
// that reports itself if it is ever shown (a file:// address would be refused by the engine's
// own rules, whatever ours are).
void navigate(Window& w) {
    const std::string url = getEnv("KRV_PROBE_FOREIGN_URL");
    check(!url.empty(), "a foreign page to navigate to");
    std::string report;
    bindReport(w, report);
    load(w, page(R"(
window.ours = 'oui';
const url = )" + jsonString(url) + R"(;
const a = document.createElement('a'); a.href = url; a.textContent = 'lien'; document.body.appendChild(a);
a.click();
window.open(url);
setTimeout(function () { location.href = url; }, 100);
setTimeout(function () { location.reload(); }, 200);
setTimeout(function () { report(JSON.stringify({ours: window.ours, href: location.href})); }, 1500);)"));
    windowRun(w);
    auto r = parsed(report);
    check(!r.contains("foreign"), "the foreign page never ran");
    check(r["ours"] == "oui" && r["href"] == "about:blank", "our page is still shown and answering: " + r.dump());
}

// A file dropped on the window is refused: the page stays and still answers. The scenario drags
// the file from tests/tools/drag_source once the page is up, then creates KRV_PROBE_DROP_DONE.
void drop(Window& w) {
    const std::string done = getEnv("KRV_PROBE_DROP_DONE");
    windowBind(w, "dropped", 0, [done](const Args&) { return CallResult{exists(done) ? "true" : "false", ""}; });
    windowBind(w, "ready", 0, [](const Args&) {
        std::printf("ready\n");
        std::fflush(stdout);
        return CallResult{};
    });
    std::string report;
    bindReport(w, report);
    load(w, page(R"(
window.ours = 'oui';
document.body.style.minHeight = '100vh';
function wait() {
  dropped().then(function (d) {
    if (d) setTimeout(function () { report(JSON.stringify({ours: window.ours, href: location.href})); }, 1000);
    else setTimeout(wait, 100);
  });
}
ready().then(wait);)"));
    windowRun(w);
    auto r = parsed(report);
    check(!r.contains("foreign"), "the dropped file was never opened");
    check(r["ours"] == "oui" && r["href"] == "about:blank", "our page is still shown and answering: " + r.dump());
}

void launch(Window& w) {
    const std::string dir = joinPath({tempDir(), "krv-probe-launch-" + std::to_string(SteadyClock::now().time_since_epoch().count())});
    check(makeDirs(dir).ok(), "an empty folder to launch from");
    bindPageFunctions(w, machine(), StartValues{dir, true, false}, gatedWorker);
    SteadyClock::time_point marked{};
    windowBind(w, "mark", 0, [&marked](const Args&) {
        marked = SteadyClock::now();
        return CallResult{};
    });
    std::string info;
    windowBind(w, "keep", 1, [&info](const Args& a) {
        info = a[0];
        return CallResult{};
    });
    load(w, page("krvInfo().then(function (i) { return keep(JSON.stringify(i)); })"
                           ".then(function () { return mark(); }).then(function () { return krvLaunch(" +
                           jsonString(dir) + "); });"));
    windowRun(w);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - marked).count();
    check(info == infoJson(dir, true, false), "krvInfo answers the start-up values: " + info);
    check(marked != SteadyClock::time_point{} && ms >= 400 && ms < 3000,
          "krvLaunch without a product closes the window after " + std::to_string(ms) + " ms");
    ignore(removeTree(dir));
}

void quit(Window& w) {
    bindPageFunctions(w, machine(), StartValues{"/x", false, false}, gatedWorker);
    load(w, page("krvQuit();"));
    windowRun(w);
    // Getting here is the check: a loop that does not end runs into the scenario's time limit.
    std::printf("ok: krvQuit ended the loop\n");
}

void close(Window& w) {
    load(w, page("window.krvStep = function (s) { document.title = s.detail; };"));
    // A worker that never stops reporting, as an installation cut short by the title-bar button.
    std::thread([progress = pageProgress(w.ref())] {
        for (long i = 0;; ++i) {
            progress.say("", 1, std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }).detach();
    std::printf("ready\n");
    std::fflush(stdout);
    windowRun(w);
    std::printf("ok: closing the window ended the loop\n");
}

// The window goes while a closure holding the last reply of a page call is still queued (its
// rejection posts again as it is destroyed), and a worker keeps posting after it is gone.
void teardown(Window& w) {
    std::promise<void> loopEnded, posted, workerDone;
    windowBindLater(w, "holds", 0, [&, ref = w.ref()](const Args&, PageReply reply) {
        // Moved along, so that the queued closure holds the only copy.
        std::thread([&, ref, reply = std::move(reply)]() mutable {
            loopEnded.get_future().wait();
            windowPost(ref, [kept = std::move(reply)] {});
            posted.set_value();
            for (int i = 0; i < 200; ++i) {
                windowPost(ref, [] {});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            workerDone.set_value();
        }).detach();
    });
    std::string report;
    bindReport(w, report);
    load(w, page("holds(); report('{}');"));
    windowRun(w);
    loopEnded.set_value();
    posted.get_future().wait();
    // Getting past each wait is the check: a lock held while the queue is emptied never lets go,
    // and a freed window shows under the address sanitizer.
    windowDestroy(w);
    std::printf("ok: the window went with a page call's last reply still queued\n");
    workerDone.get_future().wait();
    std::printf("ok: a worker posted 200 times after the window was gone\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> modes(argv + 1, argv + argc);
    if (modes.empty()) modes.push_back("");
    // One process for the modes given: each mode has a window of its own, made and destroyed in
    // turn, as starting the process, GTK and WebKit's helper processes again would cost more than
    // the checks themselves.
    for (const std::string& mode : modes) {
        if (modes.size() > 1) {
            std::printf("== %s\n", mode.c_str());
            std::fflush(stdout);
        }
        Window w = windowCreate("Sonde KRV " + mode, 760, 620, "");
        if (!w) {
            const char* display = std::getenv("DISPLAY");
            std::printf("FAIL: no window\n");
            std::fprintf(stderr, "window_probe: no window on display \"%s\"\n", display ? display : "");
            return 2;
        }
        if (mode == "bridge") bridge(w);
        else if (mode == "steps") steps(w);
        else if (mode == "functions") functions(w);
        else if (mode == "later") later(w);
        else if (mode == "browse") browse(w);
        else if (mode == "navigate") navigate(w);
        else if (mode == "drop") drop(w);
        else if (mode == "launch") launch(w);
        else if (mode == "quit") quit(w);
        else if (mode == "close") close(w);
        else if (mode == "teardown") teardown(w);
        else check(false, "known mode: " + mode);
        windowDestroy(w);
        std::fflush(stdout);
    }
    // Like the installer itself: out at once, even with a worker still reporting.
    std::_Exit(failures ? 1 : 0);
}
