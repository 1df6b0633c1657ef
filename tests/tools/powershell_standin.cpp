// Stand-in for powershell.exe (PowerShell does not exist here): tests copy it as "powershell"
// into a folder placed first on PATH. Each start appends its arguments, as one JSON array on
// one line, to "powershell-calls.jsonl" beside itself, and exits 0 without running anything.
#include <nlohmann/json.hpp>

#include <string>

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

int main(int argc, char** argv) {
    const std::string log = krv::joinPath({krv::pathDir(krv::selfPath()), "powershell-calls.jsonl"});
    std::string calls;
    krv::ignore(krv::readFile(log, calls));
    calls += nlohmann::json(krv::commandLineArgs(argc, argv)).dump() + "\n";
    return krv::writeFile(log, calls, 0644) ? 1 : 0;
}
