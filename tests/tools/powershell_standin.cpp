// Stand-in for powershell.exe (PowerShell does not exist here): tests copy it as "powershell"
// into a folder placed first on PATH. Each start appends its arguments, as one JSON array on
// one line, to "powershell-calls.jsonl" beside itself, then behaves as the test asks through two
// files beside itself, as a folder picker would: it stays open the milliseconds that
// "powershell-wait-ms.txt" holds, prints the bytes of "powershell-prints.txt" on standard output
// (a file: Wine would pass a non-ASCII environment text through the code page) and exits 0.
// Without them it exits 0 at once, printing nothing.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

int main(int argc, char** argv) {
    const std::string here = krv::pathDir(krv::selfPath());
    const std::string log = krv::joinPath({here, "powershell-calls.jsonl"});
    std::string calls;
    krv::ignore(krv::readFile(log, calls));
    calls += nlohmann::json(krv::commandLineArgs(argc, argv)).dump() + "\n";
    if (krv::writeFile(log, calls, 0644)) return 1;

    std::string wait;
    if (!krv::readFile(krv::joinPath({here, "powershell-wait-ms.txt"}), wait))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(wait)));
    std::string prints;
    if (!krv::readFile(krv::joinPath({here, "powershell-prints.txt"}), prints))
        std::fwrite(prints.data(), 1, prints.size(), stdout);
    return 0;
}
