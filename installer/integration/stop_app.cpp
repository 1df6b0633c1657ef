#include "integration/stop_app.h"

#include "core/error.h"
#include "core/product.h"
#include "platform/process.h"
#include "integration/ps_quote.h"

namespace krv {

std::string stopScript(const std::string& dir) {
    std::string pattern = "*";
    pattern += psEscapeLike(dir);
    pattern += '*';
    return "Get-CimInstance Win32_Process -Filter \"Name='node.exe'\" | Where-Object { $_.CommandLine -like " +
           psQuote(pattern) + " } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }";
}

void stopApp(const RunContext& ctx, const std::string& dir, const Pause& pause) {
    ignore(run(ctx, "taskkill", {"/IM", kAppExe, "/F"}).error);
    if (!dir.empty()) ignore(powershell(ctx, stopScript(dir)).error);
    pause(kReleasePause);
}

}  // namespace krv
