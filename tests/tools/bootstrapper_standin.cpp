// Stand-in for Microsoft's WebView2 bootstrapper (the real one cannot be fetched here): the tests
// sign copies of it, or not, and serve them. Each run appends its arguments as one JSON line to
// "webview2-standin.jsonl" in the temporary folder and exits with the code written in
// "webview2-standin-exit.txt" there (0 when absent).
#include <nlohmann/json.hpp>

#include <string>

#include "core/error.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

int main(int argc, char** argv) {
    const std::string temp = krv::tempDir();
    const std::string log = krv::joinPath({temp, "webview2-standin.jsonl"});
    std::string calls, code;
    krv::ignore(krv::readFile(log, calls));
    calls += nlohmann::json(krv::commandLineArgs(argc, argv)).dump() + "\n";
    krv::ignore(krv::writeFile(log, calls, 0644));
    if (!krv::readFile(krv::joinPath({temp, "webview2-standin-exit.txt"}), code).ok()) return 0;
    return std::stoi(code);
}
