#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/download.h"
#include "engine/settings.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/infile.h"
#include "platform/path.h"
#include "test_support.h"

using namespace krv;

// What the user reads after "… impossible : ": one French sentence naming the operation and
// the path, then the system's own text after " : ".
TEST(FileErrors, FrenchCauseThenTheSystemsText) {
    test::TempDir t;
    const std::string file = t / "fichier.txt";
    ASSERT_TRUE(test::succeeded(writeFile(file, "x", 0644)));
    const std::string below = joinPath({file, "dossier"});
    const std::string missing = t / "absent.zip";
    struct Case {
        const char* name;
        std::function<Error()> run;
        std::string want;  // the text up to the system's own
    };
    std::vector<Case> cases = {
        // The file that stands in the way is the folder that cannot be made.
        {"folder below a file", [&] { return makeDirs(below); }, "impossible de créer le dossier " + file + " : "},
        {"read a missing file", [&] {
             std::string out;
             return readFile(missing, out);
         }, "impossible d'ouvrir le fichier " + missing + " : "},
        {"write where a folder stands", [&] { return writeFile(t.path(), "x", 0644); },
         "impossible de créer le fichier " + t.path() + " : "},
        {"open a missing archive", [&] {
             InFile in;
             return in.open(missing);
         }, "impossible d'ouvrir le fichier " + missing + " : "},
    };
#ifndef _WIN32
    // A write-behind failure (network or FUSE folder) is told at close; a descriptor already gone
    // is the close failure a test can make here.
    const std::string written = t / "écrit.bin";
    cases.push_back({"close refused", [&] {
                         OutFile out;
                         if (Error e = out.open(written, 0644)) return e;
                         for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
                             std::error_code ec;
                             if (std::filesystem::read_symlink(fd.path(), ec) == resolvedPath(written))
                                 ::close(std::stoi(fd.path().filename().string()));
                         }
                         return out.close();
                     },
                     "impossible d'écrire dans le fichier " + written + " : "});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error e = c.run();
        ASSERT_TRUE(test::failed(e));
        EXPECT_EQ(e.text.rfind(c.want, 0), 0u) << e.text;
        EXPECT_GT(e.text.size(), c.want.size()) << "no system text after the colon";
    }
}

// An https address that cannot be parsed is not told it should have been https.
TEST(DownloadAddress, MalformedHttpsIsNotCalledInsecure) {
    test::TempDir t;
    const Error e = download("https://[::1/logiciel", t / "x.zip", "x", Progress(), kDownloadTimeLimit);
    ASSERT_TRUE(test::failed(e));
    EXPECT_EQ(e.text.find(httpError(HttpFailure::notHttps, "").text), std::string::npos) << e.text;
#ifndef _WIN32
    EXPECT_EQ(e.text.rfind("adresse invalide", 0), 0u) << e.text;  // WinHTTP takes it and then finds no such host
#endif
    EXPECT_FALSE(exists(t / "x.zip"));
}
