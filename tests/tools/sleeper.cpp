// A process that just stays alive, for tests that end programs: copied under the name to be ended
// (the product's exe, node) and started detached; leading arguments that are not a number (a
// Node.js script and options) and further ones are ignored, so a test can give it the command
// line of a Node.js.
//   sleeper [NODE ARGUMENTS...] SECONDS [BEATFILE [ANY...]]
// Gives up after SECONDS, so a failed test leaves nothing running for long. With BEATFILE it
// rewrites that file with a growing count every 50 ms: a test sees it live while the count moves.
#include <chrono>
#include <string>
#include <thread>

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
    auto args = krv::commandLineArgs(argc, argv);
    while (!args.empty() && args[0].find_first_not_of("0123456789") != std::string::npos) args.erase(args.begin());
    const int seconds = args.empty() ? 60 : std::stoi(args[0]);
    const std::string beat = args.size() > 1 ? args[1] : "";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
        if (!beat.empty()) krv::ignore(krv::writeFile(beat, std::to_string(n), 0644));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
