// Runs the uninstall flow as the program's entry does for "-uninstall" / "/uninstall", and
// records, as JSON lines in "uninstall-driver.jsonl" in the temporary folder (which outlives the
// install folder), each start with its arguments and working folder, each pause of the flow and
// each end with its exit status.
// Both stages are this same program: the first stage relocates a copy of it.
// With KRV_DRIVER_LINGER naming a file, each stage records its outcome once the flow returned,
// then ends only when that file is there (60 s at most): a first stage slow to end, as a loaded
// machine has them, while its caller goes on.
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
    // Appended in one write: both stages may end at the same moment.
    krv::ignore(krv::appendFile(log, line.dump() + "\n"));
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
    const krv::CommandLine cl = krv::parseCommandLine(args);
    int status = 0;
    if (cl.mode == krv::RunMode::uninstall)
        status = krv::uninstall(krv::uninstallOptions(cl), ctx, krv::showMessageBox, recordedPause);
    if (const std::string linger = krv::getEnv("KRV_DRIVER_LINGER"); !linger.empty()) {
        record({{"returned", krv::selfPath()}, {"status", status}});
        for (int i = 0; i < 600 && !krv::exists(linger); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    record({{"end", krv::selfPath()}, {"status", status}});
    return status;
}
