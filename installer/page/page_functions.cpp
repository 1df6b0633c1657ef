#include "page/page_functions.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/json.h"
#include "core/product.h"
#include "core/startup.h"
#include "core/step.h"
#include "engine/install.h"
#include "page/folder_rules.h"
#include "platform/path.h"
#include "platform/process.h"

namespace krv {

void (*installWorker)(const std::string& dir) = install;

namespace {

std::atomic<bool> installing{false};
std::atomic<bool> picking{false};

CallResult startInstall(const std::string& dir) {
    // Two workers would write into the same folder at once.
    if (installing.exchange(true)) return {"null", "Une installation est d\xC3\xA9j\xC3\xA0 en cours."};
    // Detached: closing the window ends the process at once, even in the middle of a run.
    std::thread([dir] {
        installWorker(dir);
        installing = false;
    }).detach();
    return {};
}

}  // namespace

void bindPageFunctions(Window w, const StartValues& start) {
    const std::string info = infoJson(start.dir, start.update, start.autoMode);
    windowBind(w, "krvInfo", 0, [info](const std::vector<std::string>&) { return CallResult{info, ""}; });
    // The picker and the wait before closing run off the UI thread: a window that stops pumping
    // its messages for seconds is greyed out as not responding, and the page's animations stop.
    windowBindLater(w, "krvBrowse", 1, [](const std::vector<std::string>& a, const PageReply& reply) {
        // One picker at a time: the page stays usable meanwhile, and a second click must not
        // open a second picker; it leaves the folder as it is.
        if (picking.exchange(true)) return reply({jsonString(a[0]), ""});
        std::thread([current = a[0], reply] {
            const std::string chosen = pickedFolder(current, powershell(folderPickerScript()));
            picking = false;
            reply({jsonString(chosen), ""});
        }).detach();
    });
    windowBind(w, "krvInstall", 1, [resolved = start.dir](const std::vector<std::string>& a) {
        return startInstall(installTarget(a[0], resolved));
    });
    windowBindLater(w, "krvLaunch", 1, [w](const std::vector<std::string>& a, const PageReply& reply) {
        std::thread([w, target = a[0], reply] {
            ignore(startDetached(joinPath({target, kAppExe}), {}, target, Show::visible));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            windowQuit(w);
            reply({});
        }).detach();
    });
    windowBind(w, "krvQuit", 0, [w](const std::vector<std::string>&) {
        windowQuit(w);
        return CallResult{};
    });
}

void deliverSteps(Window w) {
    setStepSink([w](const step& s) {
        windowPost(w, [w, script = "window.krvStep(" + stepJson(s) + ")"] { windowEval(w, script); });
    });
}

}  // namespace krv
