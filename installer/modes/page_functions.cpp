#include "modes/page_functions.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/json.h"
#include "core/product.h"
#include "page/folder_rules.h"
#include "platform/path.h"
#include "platform/process.h"

namespace krv {

namespace {

std::atomic<bool> installing{false};
std::atomic<bool> picking{false};

CallResult startInstall(const std::string& dir, const InstallJob& install, const Progress& progress) {
    // Two workers would write into the same folder at once.
    if (installing.exchange(true)) return {"null", "Une installation est d\xC3\xA9j\xC3\xA0 en cours."};
    // Detached: closing the window ends the process at once, even in the middle of a run.
    std::thread([dir, install, progress] {
        install(dir, progress);
        installing = false;
    }).detach();
    return {};
}

}  // namespace

std::string infoJson(const std::string& dir, bool update, bool autoMode) {
    return "{\"app\":" + jsonString(kAppName) + ",\"auto\":" + jsonBool(autoMode) + ",\"dir\":" + jsonString(dir) +
           ",\"update\":" + jsonBool(update) + ",\"version\":" + jsonString(kProductVersion) + "}";
}

void bindPageFunctions(Window w, const RunContext& ctx, const StartValues& start, InstallJob install) {
    const std::string info = infoJson(start.dir, start.update, start.autoMode);
    windowBind(w, "krvInfo", 0, [info](const std::vector<std::string>&) { return CallResult{info, ""}; });
    // The picker and the wait before closing run off the UI thread: a window that stops pumping
    // its messages for seconds is greyed out as not responding, and the page's animations stop.
    windowBindLater(w, "krvBrowse", 1, [ctx](const std::vector<std::string>& a, const PageReply& reply) {
        // One picker at a time: the page stays usable meanwhile, and a second click must not
        // open a second picker; it leaves the folder as it is.
        if (picking.exchange(true)) return reply({jsonString(a[0]), ""});
        std::thread([current = a[0], reply, ctx] {
            std::string chosen = pickedFolder(current, powershell(ctx, folderPickerScript()));
            // Once an install runs, its folder is settled: a late choice would move the field
            // under it, and "Réessayer" would aim elsewhere.
            if (installing) chosen = current;
            picking = false;
            reply({jsonString(chosen), ""});
        }).detach();
    });
    windowBind(w, "krvInstall", 1, [w, resolved = start.dir, install](const std::vector<std::string>& a) {
        return startInstall(installTarget(a[0], resolved), install, pageProgress(w));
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

Progress pageProgress(Window w) {
    return Progress([w](const step& s) {
        windowPost(w, [w, script = "window.krvStep(" + stepJson(s) + ")"] { windowEval(w, script); });
    });
}

}  // namespace krv
