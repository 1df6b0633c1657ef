// Drives the Windows window through the STAND-IN WebView2 runtime (tests/standins) and checks
// what the stand-in logged. Started by tests/scenarios/webview2_standin.sh, which lays out the
// registry and the runtime folders; prints one FAIL line per broken expectation.
//   refused [MS]  windowCreate, waiting MS for the runtime (else the product's wait), must give no
//            window, show nothing, and leave the runtime unloaded
//   session  the whole life of a window: creation, page calls, posted evals, resizing, the end
//   close    the title bar's close ends the loop
//   browse C krvBrowse with the PowerShell stand-in as the picker: C is chosen, cancel or root
//   guard    only our page is shown: a navigation away and a dropped file are refused
//   unbound  a web view that refuses the page's functions: loading the page fails, nothing shown
//   dpi      with the prefix at 144 DPI: the window, its icons and the web view scaled at
//            creation and on each change of monitor scale (this executable carries the
//            product's manifest, see tests/CMakeLists.txt)
#ifndef _WIN32
int main() { return 77; }
#else
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/text.h"
#include "modes/page_functions.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/run_context.h"
#include "platform/win32/utf16.h"
#include "platform/window.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("FAIL %s\n", what.c_str());
    }
}

std::vector<std::string> logLines() {
    std::string text;
    if (!krv::readFile(krv::getEnv("KRV_STANDIN_LOG"), text).ok()) return {};
    auto pieces = krv::splitLines(text);
    pieces.pop_back();  // empty, or a line still being written
    return std::vector<std::string>(pieces.begin(), pieces.end());
}

long indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
    return -1;
}

// One of the stand-in's exports that play the page's side.
template <class Fn>
Fn standin(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"EmbeddedBrowserWebView.dll"), name)));
}
using PageAct = void (*)(const wchar_t*);

bool anyVisibleWindowOfOurs() {
    bool found = false;
    EnumWindows(
        [](HWND hwnd, LPARAM found) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd)) *reinterpret_cast<bool*>(found) = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Every reference of the stand-in's objects and of our handlers given back, then the library freed.
// Where the setup puts the web view's profile: the roaming folder of this machine's context,
// named after this executable.
std::string dataFolder() {
    krv::RunContext ctx;
    check(!krv::readRunContext(ctx, krv::SetupLog()), "this machine's run context");
    return krv::joinPath({ctx.user.appData, krv::pathBase(krv::selfPath())});
}

void checkReleased(const std::vector<std::string>& lines) {
    const long unload = indexOf(lines, "can-unload ");
    check(unload >= 0 && lines[unload] == "can-unload live=0 held=0",
          "all references released at the end: " + (unload >= 0 ? lines[unload] : std::string("no can-unload")));
    check(unload >= 0 && indexOf(lines, "unloaded") > unload, "library freed after DllCanUnloadNow");
    for (const auto& l : lines) {
        check(l.rfind("wrong-thread", 0) != 0, "runtime called off the UI thread: " + l);
        check(l.rfind("over-release", 0) != 0, l);
    }
}

void refused(std::chrono::milliseconds answerWithin) {
    krv::Window w = krv::windowCreate("Installation refusée", 760, 620, dataFolder(), answerWithin);
    check(!w, "windowCreate gives no window");
    check(!anyVisibleWindowOfOurs(), "no window left on screen");
    const auto lines = logLines();
    if (!lines.empty()) checkReleased(lines);
}

const std::string kTitle = "Installation de KRV Stage Forge — « essai » é";

void session() {
    const std::wstring appData = L"C:\\users\\Zoé Lefèvre\\AppData\\Roaming";
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());

    krv::Window w = krv::windowCreate(kTitle, 760, 620, dataFolder());
    check(bool(w), "windowCreate succeeds");
    if (!w) return;
    HWND frame = FindWindowW(nullptr, krv::toWide(kTitle).c_str());
    check(frame != nullptr, "a window titled with the UTF-8 title exists");
    RECT outer{};
    GetWindowRect(frame, &outer);
    check(outer.right - outer.left == 760 && outer.bottom - outer.top == 620, "outer size 760 x 620");
    check(outer.left == (GetSystemMetrics(SM_CXSCREEN) - 760) / 2 && outer.top == (GetSystemMetrics(SM_CYSCREEN) - 620) / 2,
          "centred on the primary screen");
    RECT firstClient{};
    GetClientRect(frame, &firstClient);

    int fCalls = 0;
    const krv::WindowRef ref = w.ref();
    krv::windowBind(w, "f", 1, [&](const std::vector<std::string>& args) {
        ++fCalls;
        krv::windowPost(ref, [ref] { krv::windowEval(ref, "marker-f"); });
        return krv::CallResult{krv::jsonString("got " + args[0]), ""};
    });
    krv::windowBind(w, "g", 1, [](const std::vector<std::string>&) { return krv::CallResult{"null", "échec de g"}; });
    krv::windowBind(w, "h", 0, [](const std::vector<std::string>&) -> krv::CallResult {
        throw std::runtime_error("panne de h");
    });
    krv::windowBind(w, "quit", 0, [ref](const std::vector<std::string>&) {
        krv::windowQuit(ref);
        return krv::CallResult{};
    });
    check(krv::windowLoadHtml(w, "<p>Démarrage…</p>\n<p>fin</p>").ok(), "the page loads");

    SetWindowPos(frame, nullptr, 0, 0, 800, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT resized{};
    GetClientRect(frame, &resized);

    const auto page = standin<PageAct>("StandinPageMessage");
    check(page != nullptr, "stand-in loaded");
    if (!page) return krv::windowDestroy(w);

    // A worker posts 1,000 evaluations, then the page makes its calls.
    std::thread worker([ref, page] {
        for (int i = 0; i < 1000; ++i) krv::windowPost(ref, [ref, i] { krv::windowEval(ref, "eval-" + std::to_string(i)); });
        page(LR"({"id":1,"method":"f","params":["x"]})");
        page(LR"({"id":2,"method":"g","params":["y"]})");
        page(LR"({"id":6,"method":"h","params":[]})");
        page(LR"({"id":3,"method":"f","params":[]})");
        // A lone surrogate, as pasted text can hold: the call is answered all the same.
        page(LR"({"id":5,"method":"f","params":["C:\\Jeux\ud800"]})");
        page(L"pas un appel");
        page(LR"({"id":4,"method":"quit","params":[]})");
    });
    krv::windowRun(w);
    worker.join();
    krv::windowDestroy(w);
    check(FindWindowW(nullptr, krv::toWide(kTitle).c_str()) == nullptr, "the window is gone after windowDestroy");

    const auto lines = logLines();
    const std::string udf = "C:\\users\\Zoé Lefèvre\\AppData\\Roaming\\webview2_standin_host.exe";
    check(indexOf(lines, "create-environment flag=1 type=0 udf=" + udf + " options=null apartment=sta ") >= 0,
          "environment asked for with true, 0, %APPDATA%\\<exe name>, no options, from an STA");
    check(indexOf(lines, "create-controller parent-is-window=1") >= 0, "controller created in our window");
    check(indexOf(lines, "setting AreDefaultContextMenusEnabled 0") >= 0, "context menus off");
    check(indexOf(lines, "setting AreDevToolsEnabled 0") >= 0, "developer tools off");
    check(indexOf(lines, "visible 1") >= 0, "controller made visible");
    check(indexOf(lines, "focus 0") >= 0, "focus moved into the page (programmatic)");

    const long script = indexOf(lines, "add-script ");
    const long navigate = indexOf(lines, "navigate ");
    check(script >= 0 && lines[script].find("window.chrome.webview.postMessage(s)") != std::string::npos &&
              lines[script].find(R"(window["f"]=)") != std::string::npos &&
              lines[script].find(R"(window["quit"]=)") != std::string::npos,
          "page-call script injected with every bound name");
    check(script >= 0 && navigate > script, "script injected before the page loads");
    check(navigate >= 0 && lines[navigate] == "navigate <p>Démarrage…</p>\\n<p>fin</p>", "page text passed intact");

    auto bounds = [](const RECT& r) {
        return "bounds 0 0 " + std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
    };
    check(indexOf(lines, bounds(firstClient)) >= 0, "controller fills the client area: " + bounds(firstClient));
    check(indexOf(lines, bounds(resized)) >= 0, "controller follows the resize: " + bounds(resized));

    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) expected.push_back("eval-" + std::to_string(i));
    expected.push_back("marker-f");  // posted by f itself: runs before f's promise settles
    expected.push_back(R"(window.__krvSettle(1,null,"got x"))");
    expected.push_back(R"(window.__krvSettle(2,"échec de g",null))");
    // A function that throws is refused with the exception's text, and the calls after it go on.
    expected.push_back(R"(window.__krvSettle(6,"panne de h",null))");
    expected.push_back(R"(window.__krvSettle(3,"Nombre d'arguments incorrect.",null))");
    expected.push_back("window.__krvSettle(5,\"Texte illisible : il contient un caract\xC3\xA8re invalide.\",null)");
    std::vector<std::string> executed;
    for (const auto& l : lines)
        if (l.rfind("execute ", 0) == 0) executed.push_back(l.substr(8));
    size_t same = 0;
    while (same < expected.size() && same < executed.size() && executed[same] == expected[same]) ++same;
    check(same == expected.size(),
          "scripts evaluated in order; first difference at " + std::to_string(same) + ": " +
              (same < executed.size() ? executed[same] : std::string("(none)")));
    check(fCalls == 1, "a call with the wrong argument count never reaches the function");
    check(indexOf(lines, "close") >= 0, "controller closed");
    checkReleased(lines);
}

// krvBrowse through the real page functions, with the PowerShell stand-in as the picker; while
// the picker stays open the page's krvInfo calls keep being answered.
void browse(const std::string& which) {
    struct Case {
        const char* name;
        std::string prints, waitMs, current, want;
    } cases[] = {
        {"chosen", "D:\\Jeux vid\xC3\xA9o \xC3\xA7\xE2\x82\xAC\r\n", "3000", "  C:\\x  ",
         "D:\\Jeux vid\xC3\xA9o \xC3\xA7\xE2\x82\xAC\\KRV Stage Forge"},
        {"cancel", "", "0", "  C:\\Avant \xC3\xA9  ", "  C:\\Avant \xC3\xA9  "},
        {"root", "D:\\\r\n", "0", "C:\\x", "D:\\KRV Stage Forge"},
    };
    const Case* c = nullptr;
    for (const auto& k : cases)
        if (which == k.name) c = &k;
    check(c != nullptr, "known browse case " + which);
    if (!c) return;

    const std::string dir = krv::joinPath({krv::tempDir(), "krv-ps-standin"});
    std::string exe;
    check(!krv::makeDirs(dir) &&
              !krv::readFile(krv::joinPath({krv::pathDir(krv::selfPath()), "powershell_standin.exe"}), exe) &&
              !krv::writeFile(krv::joinPath({dir, "powershell.exe"}), exe) &&
              !krv::writeFile(krv::joinPath({dir, "powershell-prints.txt"}), c->prints, 0644) &&
              !krv::writeFile(krv::joinPath({dir, "powershell-wait-ms.txt"}), c->waitMs, 0644),
          "the PowerShell stand-in first on the search path");
    krv::RunContext ctx;
    check(!krv::readRunContext(ctx, krv::SetupLog()), "this machine's run context");
    ctx.searchPath = dir + ";" + ctx.searchPath;

    krv::Window w = krv::windowCreate(kTitle, 760, 620, dataFolder());
    check(bool(w), "windowCreate succeeds");
    if (!w) return;
    krv::bindPageFunctions(w, ctx, krv::StartValues{"C:\\x", false, false}, [](const krv::InstallFolder&, const krv::Progress&) {});
    check(krv::windowLoadHtml(w, "<p>page</p>").ok(), "the page loads");
    const auto page = standin<PageAct>("StandinPageMessage");
    if (!page) return check(false, "stand-in loaded"), krv::windowDestroy(w);
    const std::string browseCall = R"({"id":1,"method":"krvBrowse","params":[)" + krv::jsonString(c->current) + "]}";
    auto answered = [] {
        for (const auto& l : logLines())
            if (l.rfind("execute window.__krvSettle(1,", 0) == 0) return true;
        return false;
    };
    std::thread pageSide([&] {
        page(krv::toWide(browseCall).c_str());
        for (int id = 2; !answered() && id < 600; ++id) {
            page(krv::toWide(R"({"id":)" + std::to_string(id) + R"(,"method":"krvInfo","params":[]})").c_str());
            Sleep(100);
        }
        page(LR"({"id":1000,"method":"krvQuit","params":[]})");
    });
    krv::windowRun(w);
    pageSide.join();
    krv::windowDestroy(w);

    const auto lines = logLines();
    const long settle = indexOf(lines, "execute window.__krvSettle(1,");
    check(settle >= 0 && lines[settle] == "execute window.__krvSettle(1,null," + krv::jsonString(c->want) + ")",
          "krvBrowse answers " + krv::jsonString(c->want) + ": " + (settle >= 0 ? lines[settle] : std::string("no answer")));
    if (c->waitMs != "0") {
        long infos = 0;
        for (long i = 0; i < settle; ++i)
            if (lines[i].rfind("execute window.__krvSettle(", 0) == 0 && lines[i].find("\"app\"") != std::string::npos)
                ++infos;
        check(infos >= 10, "krvInfo answered " + std::to_string(infos) + " times while the picker was open");
    }
    checkReleased(lines);
    krv::ignore(krv::removeTree(dir));
}

// Only our page is shown: its own navigation goes through; a link or script leading elsewhere and
// a file dropped from outside do not, and the page still answers afterwards. A runtime without
// ICoreWebView2Controller4 (KRV_STANDIN_MODE=old-runtime) takes the drop, whose navigation the
// guard then cancels.
void guard() {
    const bool oldRuntime = krv::getEnv("KRV_STANDIN_MODE") == "old-runtime";
    krv::Window w = krv::windowCreate(kTitle, 760, 620, dataFolder());
    check(bool(w), "windowCreate succeeds");
    if (!w) return;
    krv::windowBind(w, "ping", 0, [](const std::vector<std::string>&) { return krv::CallResult{"1", ""}; });
    krv::windowBind(w, "quit", 0, [ref = w.ref()](const std::vector<std::string>&) {
        krv::windowQuit(ref);
        return krv::CallResult{};
    });
    check(krv::windowLoadHtml(w, "<p>page</p>").ok(), "the page loads");
    const auto navigate = standin<PageAct>("StandinNavigate");
    const auto drop = standin<PageAct>("StandinDrop");
    const auto page = standin<PageAct>("StandinPageMessage");
    if (!navigate || !drop || !page) return check(false, "stand-in loaded"), krv::windowDestroy(w);
    const std::string away = "https://ailleurs.example/piege.html";
    const std::string dropped = "file:///C:/users/zo%C3%A9/Downloads/piege.html";
    navigate(krv::toWide(away).c_str());
    drop(krv::toWide(dropped).c_str());
    page(LR"({"id":1,"method":"ping","params":[]})");
    page(LR"({"id":2,"method":"quit","params":[]})");
    krv::windowRun(w);
    krv::windowDestroy(w);

    const auto lines = logLines();
    const long ours = indexOf(lines, "navigation-starting about:blank allowed");
    check(ours >= 0, "our page text is let through");
    check(indexOf(lines, "navigation-starting " + away + " cancelled") > ours, "a navigation away is cancelled");
    if (oldRuntime) {
        check(indexOf(lines, "allow-external-drop") < 0, "no Controller4 asked of an old runtime");
        check(indexOf(lines, "navigation-starting " + dropped + " cancelled") > ours,
              "without Controller4 the dropped file's navigation is cancelled");
    } else {
        const long off = indexOf(lines, "allow-external-drop 0");
        check(off >= 0 && off < ours, "external drops turned off before the page shows");
        check(indexOf(lines, "drop " + dropped + " refused") > ours, "a dropped file is refused");
    }
    check(indexOf(lines, "execute window.__krvSettle(1,null,1)") > ours, "the page still answers afterwards");
    checkReleased(lines);
}

// A web view that refuses the script carrying the page's functions, at once (script-refused) or
// through its completion (script-fails): the page is not shown, as it would wait for krvInfo's
// answer for ever, and the failure is the caller's to report.
void unbound() {
    krv::Window w = krv::windowCreate(kTitle, 760, 620, dataFolder());
    check(bool(w), "windowCreate succeeds");
    if (!w) return;
    krv::windowBind(w, "krvInfo", 0, [](const std::vector<std::string>&) { return krv::CallResult{"{}", ""}; });
    const krv::Error e = krv::windowLoadHtml(w, "<p>page</p>");
    check(!e.ok(), "loading the page fails");
    krv::windowDestroy(w);
    const auto lines = logLines();
    check(indexOf(lines, "add-script ") >= 0, "the script was offered");
    check(indexOf(lines, "navigate ") < 0, "the page was not shown without its functions");
    checkReleased(lines);
}

// Side of an icon in pixels, 0 when there is none.
int iconSide(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bm.bmWidth;
}

void dpi() {
    krv::Window w = krv::windowCreate(kTitle, 760, 620, dataFolder());
    check(bool(w), "windowCreate succeeds");
    if (!w) return;
    HWND frame = FindWindowW(nullptr, krv::toWide(kTitle).c_str());
    const auto sizeText = [](const RECT& r) {
        return std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top);
    };
    const auto webViewFills = [&](const std::string& when) {
        RECT client{};
        GetClientRect(frame, &client);
        const std::string want = "bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom);
        std::string last = "no bounds";
        for (const auto& l : logLines())
            if (l.rfind("bounds ", 0) == 0) last = l;
        check(last == want, when + ": the web view fills the client area " + sizeText(client) + " (" + last + ")");
    };
    const auto icons = [&](int small, int big, const std::string& when) {
        const int s = iconSide(reinterpret_cast<HICON>(SendMessageW(frame, WM_GETICON, ICON_SMALL, 0)));
        const int b = iconSide(reinterpret_cast<HICON>(SendMessageW(frame, WM_GETICON, ICON_BIG, 0)));
        check(s == small && b == big, when + ": icons " + std::to_string(s) + " and " + std::to_string(b) +
                                          " px, expected " + std::to_string(small) + " and " + std::to_string(big));
    };

    RECT outer{};
    GetWindowRect(frame, &outer);
    const auto nearly = [](long got, long want) { return got * 100 >= want * 98 && got * 100 <= want * 102; };
    check(nearly(outer.right - outer.left, 1140) && nearly(outer.bottom - outer.top, 930),
          "opened at 150 %: outer size " + sizeText(outer) + ", expected 1140 x 930");
    check(outer.left == (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2 &&
              outer.top == (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2,
          "centred on the primary screen at its scaled size");
    webViewFills("opened");
    icons(24, 48, "opened");

    // Wine gives every monitor the one DPI, so it never sends the change itself: it is sent here
    // as Windows sends it when the window is dragged to another monitor.
    const struct {
        const char* name;
        UINT dpi;
        RECT suggested;
        int small, big;
    } moves[] = {
        {"to a monitor at 100 %", 96, {200, 100, 200 + 760, 100 + 620}, 16, 32},
        {"to one at 200 %", 192, {-1800, 40, -1800 + 1520, 40 + 1240}, 32, 64},
        {"back to 150 %", 144, {30, 20, 30 + 1140, 20 + 930}, 24, 48},
    };
    for (const auto& m : moves) {
        RECT suggested = m.suggested;
        SendMessageW(frame, 0x02E0, MAKEWPARAM(m.dpi, m.dpi), reinterpret_cast<LPARAM>(&suggested));
        RECT got{};
        GetWindowRect(frame, &got);
        check(EqualRect(&got, &m.suggested), std::string(m.name) + ": the suggested rectangle taken, got " +
                                                 std::to_string(got.left) + "," + std::to_string(got.top) + " " +
                                                 sizeText(got));
        webViewFills(m.name);
        icons(m.small, m.big, m.name);
    }
    krv::windowDestroy(w);
    checkReleased(logLines());
}

void closeByTitleBar() {
    krv::Window w = krv::windowCreate(kTitle, 760, 620, dataFolder());
    check(bool(w), "windowCreate succeeds");
    if (!w) return;
    std::thread user([] {
        HWND frame = FindWindowW(nullptr, krv::toWide(kTitle).c_str());
        PostMessageW(frame, WM_CLOSE, 0, 0);
    });
    krv::windowRun(w);
    user.join();
    krv::windowDestroy(w);
    check(!anyVisibleWindowOfOurs(), "window gone");
    checkReleased(logLines());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "refused")
        refused(argc > 2 ? std::chrono::milliseconds(std::stol(argv[2])) : krv::kWebViewAnswerWithin);
    else if (what == "session")
        session();
    else if (what == "close")
        closeByTitleBar();
    else if (what == "browse")
        browse(argc > 2 ? argv[2] : "");
    else if (what == "guard")
        guard();
    else if (what == "unbound")
        unbound();
    else if (what == "dpi")
        dpi();
    else
        check(false, "unknown case " + what);
    std::printf("%s %s\n", what.c_str(), failures ? "failed" : "ok");
    return failures ? 1 : 0;
}
#endif
