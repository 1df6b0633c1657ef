// libFuzzer target: a mutated archive is read entry by entry, then unpacked; nothing may crash,
// hang, leak, or leave a file outside the target folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/unzip.h"
#include "engine/zip_reader.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace {

const std::string& workDir() {
    static const std::string dir = [] {
        std::string t = krv::joinPath({krv::tempDir(), "krv-zip-fuzz-XXXXXX"});
        if (!mkdtemp(t.data())) abort();
        return t;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = krv::joinPath({workDir(), "in.zip"});
    const std::string box = krv::joinPath({workDir(), "box"});
    const std::string dest = krv::joinPath({box, "dest"});
    if (krv::writeFile(archive, std::string_view(reinterpret_cast<const char*>(data), size), 0644)) abort();

    krv::ZipReader zip;
    if (!zip.open(archive)) {
        std::vector<char> buf(4096);
        for (size_t i = 0; i < zip.entries().size(); ++i) {
            krv::ZipEntryReader r;
            if (zip.openEntry(i, r)) continue;
            size_t got = 0, total = 0;
            while (!r.read(buf.data(), buf.size(), got) && got > 0) {
                total += got;
                if (total > zip.entries()[i].size) abort();  // more than the directory promised
            }
        }
    }
    zip.close();

    if (krv::makeDirs(dest)) abort();
    krv::ignore(krv::unzip(archive, dest, static_cast<int>(size % 3), "fuzz", krv::Progress()));
    // The box holds dest and nothing else, whatever the names were.
    krv::walk(box, [&](const krv::WalkEntry& e) {
        if (!krv::pathWithin(dest, e.path) && e.path != box) abort();
    });
    krv::ignore(krv::removeTree(box));
    return 0;
}
