#pragma once
#include <string>

#include "integration/messagebox.h"
#include "platform/run_context.h"

namespace krv {

// The web-view runtime bootstrap run mode: the window could not be made for want of WebView2.

// Where Microsoft's bootstrapper comes from and who must have signed it.
struct RuntimeSource {
    std::string url;
    std::string signer;
};

// Offers to install the WebView2 runtime (Yes/No box); on Yes downloads the bootstrapper
// into the temporary folder, checks its Authenticode signature and signer, and runs it with
// "/silent" "/install". True only when it ran and ended with exit code 0. Every failure is told
// in one error box; a file whose signature does not hold is never run.
bool installWebView2(const RuntimeSource& source, const RunContext& ctx, const MessageBoxFn& box = showMessageBox);

// Starts the running executable again with no arguments, without waiting; a failure is ignored.
void restartSelf();

// The build's source: its bootstrapper address and Microsoft's signer.
RuntimeSource builtRuntimeSource();

// The whole mode: installWebView2 from source, then restartSelf when it worked; each error box's
// text also goes to the context's log. Returns whether it installed.
bool runRuntimeBootstrap(const RunContext& ctx, const RuntimeSource& source = builtRuntimeSource());

}  // namespace krv
