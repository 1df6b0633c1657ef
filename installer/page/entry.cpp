#include "page/entry.h"

#include "core/args.h"
#include "core/startup.h"
#include "page/page_functions.h"
#include "page/ui_html.h"
#include "uninstall/uninstall.h"
#include "windows/webview2_bootstrap.h"

namespace krv {

int runEntry() {
    if (uninstallSwitch(args())) {
        uninstall(hasArg("-silent") || hasArg("/silent"));
        return 0;
    }

    Window w = windowCreate("Installation de KRV Stage Forge", 760, 620);
    if (!w) {
        // No web view here: offer the runtime, then start afresh once it is installed.
        if (installWebView2()) restartSelf();
        return 0;
    }
    view = w;
    struct Destroy {
        Window w;
        ~Destroy() { windowDestroy(w); }
    } destroy{w};
    deliverSteps(w);

    bindPageFunctions(w, startupDecision(startInputs()));
    windowLoadHtml(w, std::string(uiHTML()));
    windowRun(w);
    return 0;
}

}  // namespace krv
