/*
 * Ends processes by image name through taskkill, then by folder through a generated PowerShell
 * script, and drops both results.
 */
#include "windows/stop_app.h"

#include <chrono>
#include <thread>

#include "core/error.h"
#include "core/product.h"
#include "platform/process.h"
#include "windows/ps_quote.h"

namespace krv {

void sleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::string stopScript(const std::string& dir) {
    std::string pattern = "*";
    // Only dir is escaped, so the stars around it stay wildcards.
    pattern += psEscapeLike(dir);
    pattern += '*';
    return "Get-CimInstance Win32_Process -Filter \"Name='node.exe'\" | Where-Object { $_.CommandLine -like " +
           psQuote(pattern) + " } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }";
}

void stopApp(const std::string& dir, PauseFn pause) {
    ignore(run("taskkill", {"/IM", kAppExe, "/F"}).error);
    // With an empty dir the pattern would be just "**", which matches every node.exe on the
    // machine.
    if (!dir.empty()) ignore(powershell(stopScript(dir)).error);
    // Killed processes release their files a moment after they end.
    pause(700);
}

}  // namespace krv
