#include "modes/page_functions.h"

#include <atomic>
#include <optional>
#include <chrono>
#include <memory>
#include <thread>

#include "core/json.h"
#include "core/product.h"
#include "engine/install.h"
#include "integration/registration.h"
#include "page/folder_rules.h"
#include "platform/path.h"
#include "platform/process.h"

namespace krv {

namespace {

// What the page functions of one window share. Their workers share it too, so a worker that
// ends after the window still has a flag to give back.
struct PageState {
    // Two workers would write into the same folder at once.
    std::atomic<bool> installing{false};
    // One picker at a time: a second click must not open a second one.
    std::atomic<bool> picking{false};
};

// Starts job on a detached thread; busy was taken for it by the caller and is given back at once
// when the thread cannot start, whose exception goes on to the page bridge (the call is rejected).
template <class Job>
void startWorker(std::atomic<bool>& busy, Job job) {
    try {
        std::thread(std::move(job)).detach();
    } catch (...) {
        busy = false;
        throw;
    }
}

}  // namespace

std::string infoJson(const std::string& dir, bool update, bool autoMode) {
    return "{\"app\":" + jsonString(kAppName) + ",\"auto\":" + jsonBool(autoMode) + ",\"dir\":" + jsonString(dir) +
           ",\"update\":" + jsonBool(update) + ",\"version\":" + jsonString(kProductVersion) + "}";
}

void bindPageFunctions(Window& w, const RunContext& ctx, const StartValues& start, InstallJob install) {
    const auto state = std::make_shared<PageState>();
    const WindowRef ref = w.ref();
    const std::string info = infoJson(start.dir, start.update, start.autoMode);
    windowBind(w, "krvInfo", 0, [info](const std::vector<std::string>&) { return CallResult{info, ""}; });
    // The picker and the wait before closing run off the UI thread: a window that stops pumping
    // its messages for seconds is greyed out as not responding, and the page's animations stop.
    windowBindLater(w, "krvBrowse", 1, [state, ctx](const std::vector<std::string>& a, const PageReply& reply) {
        // The page stays usable meanwhile; a second click leaves the folder as it is.
        if (state->picking.exchange(true)) return reply({jsonString(a[0]), ""});
        startWorker(state->picking, [state, current = a[0], reply, ctx] {
            std::string chosen = pickedFolder(current, powershell(ctx, folderPickerScript()));
            // Once an install runs, its folder is settled: a late choice would move the field
            // under it, and "Réessayer" would aim elsewhere.
            if (state->installing) chosen = current;
            state->picking = false;
            reply({jsonString(chosen), ""});
        });
    });
    windowBind(w, "krvInstall", 1, [state, ref, resolved = start.dir, install, ctx](const std::vector<std::string>& a) {
        if (state->installing.exchange(true)) return CallResult{"null", "Une installation est d\xC3\xA9j\xC3\xA0 en cours."};
        // Detached: closing the window ends the process at once, even in the middle of a run. The
        // check runs there too: a folder on a sleeping network drive may take seconds to answer.
        startWorker(state->installing, [state, text = installTarget(a[0], resolved), install, ctx,
                                        progress = loggedProgress(pageProgress(ref), ctx.log)] {
            std::optional<InstallFolder> folder;
            if (Error refused = checkInstallFolder({text, FolderSource::page, currentDir()}, ctx, folder))
                progress.send(errorStep(refused.text));
            else
                install(*folder, progress);
            state->installing = false;
        });
        return CallResult{};
    });
    windowBindLater(w, "krvLaunch", 1, [ref](const std::vector<std::string>& a, const PageReply& reply) {
        std::thread([ref, target = a[0], reply] {
            ignore(startDetached(joinPath({target, kAppExe}), {}, target, Show::visible));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            windowQuit(ref);
            reply({});
        }).detach();
    });
    windowBind(w, "krvQuit", 0, [ref](const std::vector<std::string>&) {
        windowQuit(ref);
        return CallResult{};
    });
}

Progress pageProgress(const WindowRef& w) {
    return Progress([w](const step& s) {
        windowPost(w, [w, script = "window.krvStep(" + stepJson(s) + ")"] { windowEval(w, script); });
    });
}

}  // namespace krv
