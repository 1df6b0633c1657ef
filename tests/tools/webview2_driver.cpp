// Runs the program's runtime bootstrap mode, its bootstrapper fetched from another address:
//   webview2_driver <bootstrapper address>   runRuntimeBootstrap from that address
//   webview2_driver                          (the restart) records its start and ends
// Every start, its arguments and the bootstrap's result go as JSON lines to
// "webview2-driver.jsonl" in the temporary folder.
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "modes/runtime_bootstrap.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace {
void record(const nlohmann::json& line) {
    const std::string log = krv::joinPath({krv::tempDir(), "webview2-driver.jsonl"});
    std::string text;
    krv::ignore(krv::readFile(log, text));
    text += line.dump() + "\n";
    krv::ignore(krv::writeFile(log, text, 0644));
}
}  // namespace

int main(int argc, char** argv) {
    krv::hardenDllSearch();
    const std::vector<std::string> args = krv::commandLineArgs(argc, argv);
    record({{"args", args}});
    if (args.size() == 1) {
        krv::RunContext ctx;
        if (krv::Error e = krv::readRunContext(ctx, krv::SetupLog())) return 1;
        const krv::RuntimeSource source{args[0], krv::builtRuntimeSource().signer};
        record({{"result", krv::runRuntimeBootstrap(ctx, source)}});
    }
    return 0;
}
