#pragma once
#include <string>

namespace krv {

// Where the WebView2 bootstrapper is fetched from: the build-time address; tests point it at a
// loopback server.
extern std::string webView2BootstrapperUrl;

// Offers to install the WebView2 runtime (Yes/No box); on Yes downloads Microsoft's bootstrapper
// into the temporary folder, checks its Authenticode signature and signer, and runs it with
// "/silent" "/install". True only when it ran and ended with exit code 0. Every failure is told
// in one error box; a file whose signature does not hold is never run.
bool installWebView2();

// Starts the running executable again with no arguments, without waiting; a failure is ignored.
void restartSelf();

}  // namespace krv
