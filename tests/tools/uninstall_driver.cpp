// Runs the uninstall flow as the program's entry does for "-uninstall" / "/uninstall", and
// records, as JSON lines in "uninstall-driver.jsonl" in the temporary folder (which outlives the
// install folder), each start with its arguments and working folder, and each pause of the flow.
// Both stages are this same program: the first stage relocates a copy of it.
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "core/args.h"
#include "core/error.h"
#include "modes/uninstall.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace {

void record(const nlohmann::json& line) {
    const std::string log = krv::joinPath({krv::tempDir(), "uninstall-driver.jsonl"});
    std::string text;
    krv::ignore(krv::readFile(log, text));
    text += line.dump() + "\n";
    krv::ignore(krv::writeFile(log, text, 0644));
}

void recordedPause(std::chrono::milliseconds ms) {
    record({{"pause", ms.count()}});
    std::this_thread::sleep_for(ms);
}

}  // namespace

int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    record({{"self", krv::selfPath()}, {"args", args}, {"cwd", krv::absolutePath(".")}});
    krv::RunContext ctx;
    if (krv::Error e = krv::readRunContext(ctx, krv::SetupLog())) {
        record({{"error", e.text}});
        return 1;
    }
    if (krv::uninstallSwitch(args)) krv::uninstall(krv::uninstallOptions(args), ctx, krv::showMessageBox, recordedPause);
    record({{"end", krv::selfPath()}});
    return 0;
}
